/*
 * Checks the scene pack reader and its conversions against two kinds of input: scenes built
 * through the generated classes, and streams encoded by hand for what those classes would not
 * write. Bytes assembles such a stream key by key, small helpers nest the results into colours,
 * objects and materials, and Parse hands the text to ParseScenePack. The tests then look at three
 * things together: the verdict, what the scene holds even after a failed parse, and the log line
 * naming the field at fault. The conversion tests at the end need no stream and fill messages
 * directly.
 */
#include "Objects/ScenePack.h"

#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Raw protobuf encoding, so the tests can write what no generated class would.
class Bytes {
public:
    // Writes seven bits per byte, lowest first, with the top bit set while more follow: 300
    // becomes AC 02. The loop tests after writing, so zero still gives one byte.
    Bytes& Varint(uint64_t value)
    {
        do {
            uint8_t byte = value & 0x7F;
            value >>= 7;
            if (value)
                byte |= 0x80;
            m_Text.push_back(static_cast<char>(byte));
        } while (value);
        return *this;
    }
    // The field number sits above three bits of wire type, so Key(1, 5) is the single byte 0x0D.
    // The wire type is not checked, which lets the malformed cases write types 6 and 7.
    Bytes& Key(int field, int wireType)
    {
        return Varint(static_cast<uint64_t>(field) * 8 + wireType);
    }
    // Copies the bytes as they lie in memory, which matches protobuf's little-endian fixed32 only
    // on a little-endian machine.
    Bytes& Float(float value)
    {
        m_Text.append(reinterpret_cast<const char*>(&value), sizeof(value));
        return *this;
    }
    // Adds neither key nor length, so a test can splice in cut-off, padded or already encoded
    // pieces.
    Bytes& Raw(const std::string& text)
    {
        m_Text += text;
        return *this;
    }
    // A length-delimited field holding `content`.
    Bytes& Field(int field, const std::string& content)
    {
        Key(field, 2).Varint(content.size());
        return Raw(content);
    }
    // The reference points into this object. On a temporary chain it lasts only to the end of the
    // full expression, so callers copy it into a string or use it at once.
    const std::string& Str() const { return m_Text; }

private:
    std::string m_Text;
};

std::string ColorBytes(float r, float g, float b, float a)
{
    return Bytes()
        .Key(1, 5)
        .Float(r)
        .Key(2, 5)
        .Float(g)
        .Key(3, 5)
        .Float(b)
        .Key(4, 5)
        .Float(a)
        .Str();
}

// Only the name is written; an object holding nothing else still counts as complete.
std::string NamedObject(const std::string& name)
{
    return Bytes().Field(1, name).Str();
}

// Without `withTwoSided` the material lacks one required field, which is how a test gets a broken
// material among good ones.
std::string MaterialBytes(const std::string& name, bool withTwoSided)
{
    const std::string color = ColorBytes(0.5f, 0.5f, 0.5f, 0.0f);
    Bytes material;
    material.Field(1, name).Field(2, color).Field(3, color).Field(4, color).Field(5, color);
    material.Key(6, 5).Float(10.0f);
    // The value written is zero, yet the field counts as present: proto2 tracks presence apart
    // from the value.
    if (withTwoSided)
        material.Key(7, 0).Varint(0);
    return material.Str();
}

// The result is only the verdict. On failure the scene still holds what was read, and several
// tests inspect it.
bool Parse(ScenePack::Scene& scene, const std::string& bytes)
{
    return ParseScenePack(scene, bytes.data(), bytes.size());
}

// Each matrix entry is its index plus the frame time, so the frame at 0 holds 0 to 15 and the one
// at 40 holds 40 to 55. The round-trip test searches the bytes for the leading 0 and 1 of the
// first.
void FillObject(ScenePack::ObjectProperties* object, const std::string& name)
{
    object->set_name(name);
    object->set_parentname("Scene Root");
    object->set_animtimestart(0);
    object->set_animtimeend(40);
    object->set_metadata("{}");
    for (int time : {0, 40}) {
        ScenePack::MatrixFrame* frame = object->add_matrixframe();
        frame->set_time(time);
        for (int i = 0; i < 16; ++i)
            frame->mutable_matrix()->add_values(static_cast<float>(i + time));
    }
}

void FillColor(ScenePack::Color* color, float base)
{
    color->set_r(base);
    color->set_g(base + 0.1f);
    color->set_b(base + 0.2f);
    // Zero is set explicitly, so alpha is present and gets written although it equals the default.
    color->set_a(0.0f);
}

// A scene with every message and every field set.
ScenePack::Scene FullScene()
{
    ScenePack::Scene scene;
    ScenePack::TextureImage* image = scene.add_textureimage();
    image->set_name("Snow.jpg");
    // The length is passed because the data has a zero byte inside; without it the string would
    // stop after two bytes.
    image->set_data(std::string("\xFF\xD8\0\x01", 4));

    ScenePack::Material* material = scene.add_material();
    material->set_name("Snow");
    FillColor(material->mutable_diffuse(), 0.1f);
    FillColor(material->mutable_ambient(), 0.2f);
    FillColor(material->mutable_specular(), 0.3f);
    FillColor(material->mutable_emissive(), 0.4f);
    material->set_power(12.5f);
    material->set_twosided(true);
    material->set_alpharef(128);
    material->set_metadata("{\"a\":1}");
    ScenePack::TextureMap* map = material->add_texturemap();
    // The accessor ends in an underscore because `typename` is a C++ keyword.
    map->set_typename_("Diffuse");
    map->set_addressmodes(40);
    map->set_texcoordchannel(1);
    map->set_width(256);
    map->set_height(128);
    map->add_texture("Snow.jpg");
    map->set_metadata("{}");

    ScenePack::GeomObject* geom = scene.add_geomobject();
    FillObject(geom->mutable_object(), "Terrain01");
    ScenePack::MeshFrame* meshFrame = geom->add_meshframe();
    meshFrame->set_time(0);
    ScenePack::Mesh* mesh = meshFrame->add_mesh();
    mesh->set_materialname("Snow");
    mesh->set_vertexformat(0x111C);
    mesh->set_numvertices(1);
    mesh->set_vertices(std::string(48, '\x01'));
    // Three indices fill the six bytes set next, two bytes each, so the count and the data agree.
    mesh->set_numindices(3);
    mesh->set_indices(std::string(6, '\0'));
    ScenePack::Bone* bone = mesh->add_bone();
    bone->set_name("Bone01");
    bone->set_index(0);
    mesh->set_metadata("{}");

    ScenePack::Light* light = scene.add_light();
    FillObject(light->mutable_object(), "Omni01");
    light->set_type(ScenePack::Light::SPOT);
    FillColor(light->mutable_diffuse(), 0.5f);
    FillColor(light->mutable_specular(), 0.6f);
    FillColor(light->mutable_ambient(), 0.7f);
    light->set_range(1000.0f);
    light->set_falloff(1.0f);
    light->set_attenconst(1.0f);
    light->set_attenlinear(0.01f);
    light->set_attenquad(0.001f);
    light->set_theta(0.5f);
    light->set_phi(0.8f);
    light->add_excludedobject("Terrain01");

    ScenePack::Camera* camera = scene.add_camera();
    FillObject(camera->mutable_object(), "Camera01");
    for (int i = 0; i < 16; ++i)
        camera->mutable_projectionmatrix()->add_values(i == 11 ? 1.0f : 0.5f);

    ScenePack::Environment* environment = scene.mutable_environment();
    FillColor(environment->mutable_ambient(), 0.3f);
    environment->add_ambientexcludedobject("Sky01");
    scene.set_metadata("{}");
    return scene;
}

// The lookup goes through the descriptor of a generated class, so it sees what was really
// registered. Messages are compared by position, which makes their declaration order part of the
// check.
TEST(ScenePackSchema, RegistersTheSchemaUnderItsFileName)
{
    const google::protobuf::FileDescriptor* file = ScenePack::Scene::descriptor()->file();
    EXPECT_EQ(file->name(), "Scene.proto");
    EXPECT_EQ(file->package(), "ScenePack");
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2);
    const std::vector<std::string> expected = {
        "Scene",  "Environment",      "Material",    "TextureMap", "TextureImage", "GeomObject",
        "Matrix", "ObjectProperties", "MatrixFrame", "MeshFrame",  "Mesh",         "Bone",
        "Light",  "Camera",           "Color"};
    // Asserted rather than expected, since the loop below indexes `expected` by the descriptor's
    // message count.
    ASSERT_EQ(file->message_type_count(), static_cast<int>(expected.size()));
    for (int i = 0; i < file->message_type_count(); ++i) {
        const google::protobuf::Descriptor* message = file->message_type(i);
        EXPECT_EQ(message->name(), expected[static_cast<size_t>(i)]);
        // An unpacked repeated field writes a key before each value; a packed one would change the
        // bytes of every matrix written.
        for (int f = 0; f < message->field_count(); ++f)
            EXPECT_FALSE(message->field(f)->is_packed()) << message->field(f)->full_name();
    }
    // Two is accepted and three is not, which is why the out-of-range light test below uses three.
    EXPECT_TRUE(ScenePack::Light::Type_IsValid(2));
    EXPECT_FALSE(ScenePack::Light::Type_IsValid(3));
}

// Equal bytes show that nothing was lost or reordered; the DebugString comparison adds a readable
// difference when something was.
TEST(ScenePackSchema, EveryMessageRoundTrips)
{
    const ScenePack::Scene scene = FullScene();
    // Checked first, because a required field forgotten in FullScene would otherwise look like a
    // parser failure.
    ASSERT_TRUE(scene.IsInitialized());
    const std::string bytes = scene.SerializeAsString();
    ScenePack::Scene read;
    ASSERT_TRUE(Parse(read, bytes));
    EXPECT_EQ(read.SerializeAsString(), bytes);
    EXPECT_EQ(read.DebugString(), scene.DebugString());
    // A full matrix is 16 entries of key 0x0D and four bytes.
    EXPECT_NE(bytes.find(Bytes().Key(1, 5).Float(0.0f).Key(1, 5).Float(1.0f).Str()),
              std::string::npos);
}

TEST(ScenePackParse, EmptyFileIsAnEmptyCompleteScene)
{
    // Starts from a filled scene, so the test also proves that parsing clears what was there
    // before.
    ScenePack::Scene scene = FullScene();
    EXPECT_TRUE(Parse(scene, ""));
    EXPECT_EQ(scene.ByteSizeLong(), 0u);
    // Absent environment: the default instance, whose ambient is the default colour.
    EXPECT_FALSE(scene.has_environment());
    EXPECT_FALSE(scene.environment().has_ambient());
    const PackColor color = ColorFromPack(scene.environment().ambient());
    EXPECT_EQ(color.r, 0.0f);
    EXPECT_EQ(color.g, 0.0f);
    EXPECT_EQ(color.b, 0.0f);
    EXPECT_EQ(color.a, 0.0f);
}

// The same sixteen floats are encoded packed, unpacked and as a mixture; a reader must accept all
// three and append in the order met.
TEST(ScenePackParse, PackedAndMixedMatrixValuesReadInStreamOrder)
{
    std::string packedFloats;
    for (int i = 0; i < 16; ++i)
        packedFloats += Bytes().Float(static_cast<float>(i)).Str();
    const std::string packed = Bytes().Field(1, packedFloats).Str();
    std::string unpacked;
    for (int i = 0; i < 16; ++i)
        unpacked += Bytes().Key(1, 5).Float(static_cast<float>(i)).Str();
    // Two unpacked values, then eight packed, then six unpacked.
    const std::string mixed = Bytes()
                                  .Raw(unpacked.substr(0, 10))
                                  .Field(1, packedFloats.substr(8, 32))
                                  .Raw(unpacked.substr(50))
                                  .Str();
    // The mixed offsets follow from the entry sizes. An unpacked entry takes 5 bytes, so the first
    // 10 hold values 0 and 1 and byte 50 starts value 10; a packed one takes 4, so 32 bytes from
    // offset 8 hold values 2 to 9.
    for (const std::string& matrix : {packed, unpacked, mixed}) {
        // Wraps the matrix from the inside out: frame field 2, object field 5, geometry field 1,
        // scene field 3.
        const std::string frame = Bytes().Key(1, 0).Varint(0).Field(2, matrix).Str();
        const std::string object = Bytes().Field(1, "Box").Field(5, frame).Str();
        const std::string pack = Bytes().Field(3, Bytes().Field(1, object).Str()).Str();
        ScenePack::Scene scene;
        ASSERT_TRUE(Parse(scene, pack));
        const ScenePack::Matrix& read = scene.geomobject(0).object().matrixframe(0).matrix();
        ASSERT_EQ(read.values_size(), 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(read.values(i), static_cast<float>(i));
    }
}

TEST(ScenePackParse, LightTypeOutOfRangeIsKeptAsUnknownAndFailsTheCheck)
{
    const std::string color = ColorBytes(1, 1, 1, 0);
    const std::string light = Bytes()
                                  .Field(1, NamedObject("Omni01"))
                                  .Key(2, 0)
                                  .Varint(3)
                                  .Field(3, color)
                                  .Field(4, color)
                                  .Field(5, color)
                                  .Str();
    // The bad light stands between a good material and a good geometry object, so the counts below
    // show that reading went on past it.
    const std::string pack = Bytes()
                                 .Field(2, MaterialBytes("Snow", true))
                                 .Field(4, light)
                                 .Field(3, Bytes().Field(1, NamedObject("Terrain01")).Str())
                                 .Str();
    const CLogMark logStart;
    ScenePack::Scene scene;
    EXPECT_FALSE(Parse(scene, pack));
    ASSERT_EQ(scene.light_size(), 1);
    // An enum value outside the schema leaves the field unset. Type is required, so the check
    // fails although the stream itself is well formed.
    EXPECT_FALSE(scene.light(0).has_type());
    // The rejected number survives as an unknown varint under its own field number, so it is not
    // lost.
    const auto& unknown = scene.light(0).GetReflection()->GetUnknownFields(scene.light(0));
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 2);
    EXPECT_EQ(unknown.field(0).varint(), 3u);
    EXPECT_EQ(scene.material_size(), 1);
    EXPECT_EQ(scene.geomobject_size(), 1);
    EXPECT_NE(logStart.Text().find("light[0].type"), std::string::npos);
}

TEST(ScenePackParse, MissingRequiredFieldFailsAfterReadingEverything)
{
    // The incomplete material is in the middle, so the two names checked below show that neither
    // neighbour was dropped or shifted.
    const std::string pack = Bytes()
                                 .Field(2, MaterialBytes("Before", true))
                                 .Field(2, MaterialBytes("Broken", false))
                                 .Field(2, MaterialBytes("After", true))
                                 .Field(3, Bytes().Field(1, NamedObject("Helper")).Str())
                                 .Str();
    const CLogMark logStart;
    ScenePack::Scene scene;
    EXPECT_FALSE(Parse(scene, pack));
    ASSERT_EQ(scene.material_size(), 3);
    EXPECT_EQ(scene.material(0).name(), "Before");
    EXPECT_EQ(scene.material(2).name(), "After");
    EXPECT_FALSE(scene.material(1).has_twosided());
    // A geometry object without mesh frames is complete.
    EXPECT_TRUE(scene.geomobject(0).IsInitialized());
    const std::string logged = logStart.Text();
    EXPECT_NE(logged.find("material[1].twoSided"), std::string::npos) << logged;
}

// Field 2 is not in the geometry object's schema. It arrives between fields 1 and 3 and must leave
// after both, so a pack with such a field does not come back byte for byte.
TEST(ScenePackParse, UnknownFieldIsWrittenBackAfterTheKnownOnes)
{
    const std::string meshFrame = Bytes().Key(1, 0).Varint(0).Str();
    const std::string geom =
        Bytes().Field(1, NamedObject("Helper")).Key(2, 0).Varint(7).Field(3, meshFrame).Str();
    ScenePack::Scene scene;
    ASSERT_TRUE(Parse(scene, Bytes().Field(3, geom).Str()));
    const std::string expected =
        Bytes().Field(1, NamedObject("Helper")).Field(3, meshFrame).Key(2, 0).Varint(7).Str();
    EXPECT_EQ(scene.geomobject(0).SerializeAsString(), expected);
}

// A negative int32 is sign-extended to 64 bits before encoding. At seven bits a byte that takes
// ten bytes, the same as UINT64_MAX.
TEST(ScenePackParse, NegativeInt32IsATenByteVarint)
{
    ScenePack::Scene scene;
    ScenePack::ObjectProperties* object = scene.add_geomobject()->mutable_object();
    object->set_name("A");
    object->set_animtimestart(-1);
    const std::string bytes = object->SerializeAsString();
    EXPECT_EQ(bytes, Bytes().Field(1, "A").Key(3, 0).Varint(UINT64_MAX).Str());
    // Three bytes for the name (key, length, one letter), one for the key of the start time, ten
    // for its value.
    EXPECT_EQ(bytes.size(), 3u + 1u + 10u);
    ScenePack::Scene read;
    ASSERT_TRUE(Parse(read, scene.SerializeAsString()));
    EXPECT_EQ(read.geomobject(0).object().animtimestart(), -1);
}

// Either byte ends the top level with success, and what follows is never looked at.
TEST(ScenePackParse, KeyZeroOrEndGroupEndsTheTopLevel)
{
    const std::string first = Bytes().Field(3, Bytes().Field(1, NamedObject("First")).Str()).Str();
    // Wire type 7 fails a parse wherever it is read, so success below proves the parser had
    // stopped before it.
    const std::string garbage = Bytes().Key(9, 7).Raw("\xFF\xFF").Str();
    // The zero byte needs the counted constructor, as a string made from a literal would be empty.
    // Key(5, 4) is an end-group with no group open.
    for (const std::string& end : {std::string(1, '\0'), Bytes().Key(5, 4).Str()}) {
        ScenePack::Scene scene;
        EXPECT_TRUE(Parse(scene, first + end + garbage));
        ASSERT_EQ(scene.geomobject_size(), 1);
        EXPECT_EQ(scene.geomobject(0).object().name(), "First");
    }
}

TEST(ScenePackParse, MalformedStreamsFailWithoutHarm)
{
    const std::string valid = FullScene().SerializeAsString();
    const std::string material = MaterialBytes("Snow", true);
    // Ten bytes with the continuation bit set and then an eleventh, one more than a varint may
    // have.
    const std::string overlong = Bytes().Key(8, 0).Raw(std::string(10, '\xFF')).Raw("\x01").Str();
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each entry breaks one rule. The truncated float is a fixed32 key (0x1D, field 3) with one
    // byte of its four; the nested length claims 50 bytes where 2 follow; the mismatched group
    // opens as 9 and closes as 10. A zero key ends the top level quietly but is an error inside a
    // nested message.
    const Case cases[] = {
        {"truncated in the middle", valid.substr(0, valid.size() / 2)},
        {"truncated float", Bytes().Field(2, material).Str() + "\x1D\x01"},
        {"varint longer than ten bytes",
         Bytes().Field(3, Bytes().Field(1, NamedObject("A")).Str()).Str() +
             Bytes().Key(7, 0).Raw(std::string(11, '\x80')).Str()},
        {"length past the end", Bytes().Key(2, 2).Varint(1000).Raw(material).Str()},
        {"length past the enclosing message",
         Bytes().Field(3, Bytes().Key(1, 2).Varint(50).Raw("Ab").Str()).Str()},
        {"wire type 6", Bytes().Key(9, 6).Str()},
        {"wire type 7", Bytes().Key(9, 7).Str()},
        {"mismatched end-group", Bytes().Key(9, 3).Key(10, 4).Str()},
        {"key 0 inside a nested message",
         Bytes().Field(3, Bytes().Raw(std::string(1, '\0')).Raw("xyz").Str()).Str()},
        {"overlong varint in a field", overlong},
    };
    for (const Case& c : cases) {
        ScenePack::Scene scene;
        EXPECT_FALSE(Parse(scene, c.bytes)) << c.what;
    }
}

// Four different values, all exact in binary, so swapped components show up and plain equality is
// enough.
TEST(ScenePackConvert, ColorFromPackReadsTheFourComponents)
{
    ScenePack::Color color;
    color.set_r(0.25f);
    color.set_g(0.5f);
    color.set_b(0.75f);
    color.set_a(1.0f);
    const PackColor read = ColorFromPack(color);
    EXPECT_EQ(read.r, 0.25f);
    EXPECT_EQ(read.g, 0.5f);
    EXPECT_EQ(read.b, 0.75f);
    EXPECT_EQ(read.a, 1.0f);
}

// Up to sixteen values are copied and the rest of the destination is left as it was. More than
// sixteen is refused as a whole: 17 values copy none, not the first sixteen.
TEST(ScenePackConvert, MatrixFromPackCopiesAtMostSixteenValues)
{
    for (int count : {16, 12, 0, 17, 100}) {
        ScenePack::Matrix matrix;
        for (int i = 0; i < count; ++i)
            matrix.add_values(static_cast<float>(i + 1));
        // Four spare floats behind the matrix catch a write past its end, and the -1 fill marks
        // whatever was not touched.
        float dest[kPackMatrixValueCount + 4];
        std::fill(std::begin(dest), std::end(dest), -1.0f);
        const CLogMark logStart;
        EXPECT_EQ(MatrixFromPack(matrix, dest), dest);
        const int copied = count <= 16 ? count : 0;
        for (int i = 0; i < kPackMatrixValueCount + 4; ++i)
            EXPECT_EQ(dest[i], i < copied ? static_cast<float>(i + 1) : -1.0f) << count << " " << i;
        // Compares two truths, so a refusal logged for a matrix of acceptable size fails as well.
        EXPECT_EQ(logStart.Text().find("refused") != std::string::npos, count > 16) << count;
    }
}

}  // namespace
