// make_fuzz_seeds <target> <folder>: writes inputs at the sizes where readers break by depth,
// length or width into the folder, for the target named without its "fuzz_" prefix: a scene pack
// whose objects form a chain 100,000 deep, names and lines of 100,000 characters, an element of
// 100,000 attributes, 100,000 nested elements or brackets, a registry store with a key a million
// levels deep or a 14 MiB value. Every target gets the plain long and wide texts; the formats it
// reads add their own cases.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr int kCount = 100000;

void Write(const std::string& folder, const std::string& name, const std::string& bytes)
{
    const std::string path = folder + "/" + name;
    std::ofstream file(path, std::ios::binary);
    if (!(file << bytes).flush()) {
        std::cerr << "make_fuzz_seeds: cannot write " << path << "\n";
        std::exit(1);
    }
}

std::string Repeat(std::string_view text, int count)
{
    std::string repeated;
    repeated.reserve(text.size() * static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        repeated += text;
    return repeated;
}

// A short name for a number, so that 100,000 of them stay small.
std::string NameOf(int number)
{
    return "o" + std::to_string(number);
}

// Protocol-buffer encoding: a length-delimited field.
std::string Field(unsigned number, const std::string& payload)
{
    std::string bytes(1, static_cast<char>(number << 3 | 2));
    for (std::uint64_t length = payload.size();; length >>= 7) {
        if (length < 0x80) {
            bytes += static_cast<char>(length);
            break;
        }
        bytes += static_cast<char>((length & 0x7F) | 0x80);
    }
    return bytes + payload;
}

// A scene object (name, parent) as the pack's object record.
std::string SceneObject(const std::string& name, const std::string& parent)
{
    return Field(3, Field(1, Field(1, name) + (parent.empty() ? "" : Field(2, parent))));
}

void WriteScenePacks(const std::string& folder)
{
    std::string chain;
    std::string flat;
    for (int k = 0; k < kCount; ++k) {
        chain += SceneObject(NameOf(k), k == 0 ? "Scene Root" : NameOf(k - 1));
        flat += SceneObject(NameOf(k), "Scene Root");
    }
    Write(folder, "deep-parent-chain.sss", chain);
    Write(folder, "wide-objects.sss", flat);
    const std::string longName(kCount, 'n');
    Write(folder, "long-name.sss",
          SceneObject(longName, "Scene Root") + SceneObject("child", longName));
}

void WritePackStorage(const std::string& folder)
{
    // A directory of 65,535 entries, the most its count holds, and one entry whose name is as
    // long as a name may be.
    auto u16 = [](unsigned value) { return std::string{char(value & 0xFF), char(value >> 8)}; };
    auto u32 = [&](unsigned value) { return u16(value & 0xFFFF) + u16(value >> 16); };
    auto entry = [&](const std::string& name) {
        return u16(static_cast<unsigned>(name.size())) + name + u16(2) + "GO" + u32(0) + u32(0);
    };
    std::string wide = u16(0xFFFF);
    for (int k = 0; k < 0xFFFF; ++k)
        wide += entry(NameOf(k));
    Write(folder, "wide-directory", u32(static_cast<unsigned>(wide.size())) + wide);
    const std::string single = u16(1) + entry(std::string(0xFFFF, 'n'));
    Write(folder, "long-name", u32(static_cast<unsigned>(single.size())) + single);
}

// An XML document whose root is `root`, with the element in it.
void WriteXml(const std::string& folder, const std::string& root, const std::string& nameElement)
{
    const std::string open = "<?xml version=\"1.0\"?>\n<" + root;
    const std::string close = "</" + root + ">\n";
    std::string attributes;
    for (int k = 0; k < kCount; ++k)
        attributes += " a" + std::to_string(k) + "=\"\"";
    Write(folder, "wide-attributes.xml", open + attributes + ">\n" + close);
    Write(folder, "long-name.xml",
          open + ">\n<" + nameElement + ">" + std::string(kCount, 'n') + "</" + nameElement +
              ">\n" + close);
    Write(folder, "long-line.xml", open + ">\n<!--" + std::string(kCount, 'c') + "-->\n" + close);
    Write(folder, "deep-elements.xml",
          open + ">\n" + Repeat("<a>", kCount) + Repeat("</a>", kCount) + "\n" + close);
}

void WriteHighLevelShaders(const std::string& folder)
{
    const std::string head = "ps_2_0\nfloat4 main() : COLOR\n{\n";
    Write(folder, "long-name.hlsl",
          head + "    float " + std::string(kCount, 'n') + " = 1;\n    return 1;\n}\n");
    Write(folder, "deep-brackets.hlsl",
          head + "    return " + Repeat("(", kCount) + "1" + Repeat(")", kCount) + ";\n}\n");
    Write(folder, "wide-statements.hlsl",
          head + "    float x = 0;\n" + Repeat("    x += 1;\n", kCount) + "    return x;\n}\n");
}

// Effect texts with Lua blocks: a block whose source is long or deep, and as many runaway
// blocks as a megabyte holds (one expansion's budget ends them all).
void WriteMetaText(const std::string& folder)
{
    Write(folder, "long-module-name.xml",
          "<lua>require('" + std::string(kCount, 'm') + "')</lua>\n");
    Write(folder, "deep-brackets.xml",
          "<lua>print(" + Repeat("(", kCount) + "1" + Repeat(")", kCount) + ")</lua>\n");
    Write(folder, "runaway-blocks.xml", Repeat("<lua>while true do end</lua>", 37000));
}

// Registry stores: a key a million levels deep (one line), 100,000 sibling keys, 100,000 values
// in one key, and one value of 14 MiB, near the largest store read.
void WriteRegistryStores(const std::string& folder)
{
    const std::string head = "; Nivor Dorvin registry store 1\n";
    const std::string end = "; end\n";
    Write(folder, "deep-key.txt",
          head + "[HKEY_CURRENT_USER" + Repeat("\\k", 1000000) + "]\n" + end);
    std::string wide;
    std::string values = "[HKEY_CURRENT_USER\\Values]\n";
    for (int k = 0; k < kCount; ++k) {
        wide += "[HKEY_CURRENT_USER\\" + NameOf(k) + "]\n";
        values += "\"" + NameOf(k) + "\"=sz:\"2: " + std::to_string(k) + "\"\n";
    }
    Write(folder, "wide-keys.txt", head + wide + end);
    Write(folder, "wide-values.txt", head + values + end);
    Write(folder, "long-value.txt",
          head + "[HKEY_CURRENT_USER]\n\"PlayList\"=sz:\"" + Repeat("/music/a.ogg\\x0a", 14 << 16) +
              "\"\n" + end);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_fuzz_seeds <target> <folder>\n";
        return 2;
    }
    const std::string_view target = argv[1];
    const std::string folder = argv[2];
    Write(folder, "long-line", std::string(kCount, 'a') + "\n");
    Write(folder, "wide-lines", Repeat("a\n", kCount));
    if (target == "scene_pack" || target == "scene_load" || target == "scene_objects")
        WriteScenePacks(folder);
    else if (target == "pack_storage")
        WritePackStorage(folder);
    else if (target == "effect_xml")
        WriteXml(folder, "Effect", "Name");
    else if (target == "languages")
        WriteXml(folder, "Root", "Var");
    else if (target == "shader_hlsl")
        WriteHighLevelShaders(folder);
    else if (target == "lua_meta_text")
        WriteMetaText(folder);
    else if (target == "registry_store")
        WriteRegistryStores(folder);
    return 0;
}
