// Sound programs for every shader model, together using every instruction and modifier; the
// assembler, decoder and translator suites run all of them. Their texts are the shader fuzzer's
// seeds, so the fuzzer starts from the same programs the suites prove sound.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ShaderTest {

struct NamedProgram {
    std::string name;
    std::string source;
};

// The programs in a fixed order; a program missing from the seeds folder has an empty text, which
// fails every suite that assembles it.
inline const std::vector<NamedProgram>& Programs()
{
    static const std::vector<NamedProgram> programs = [] {
        const char* const names[] = {
            "vs_1_1",        "vs_2_0",          "vs_2_x",
            "vs_3_0",        "ps_1_1",          "ps_1_1 bump",
            "ps_1_1 matrix", "ps_1_1 specular", "ps_1_1 view specular",
            "ps_1_2",        "ps_1_2 matrix",   "ps_1_3",
            "ps_1_4",        "ps_2_0",          "ps_2_x",
            "ps_3_0",
        };
        std::vector<NamedProgram> read;
        for (const std::string name : names) {
            std::string file = name;
            for (char& c : file) {
                if (c == ' ')
                    c = '_';
            }
            std::string path = ND_SHADER_SEEDS_DIR "/";
            path += file + ".asm";
            std::ifstream in(path, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            read.push_back({name, text.str()});
        }
        return read;
    }();
    return programs;
}

}  // namespace ShaderTest
