#include "PackWriter.h"

#include <stdexcept>

namespace SceneGen {

namespace {

void SetColor(ScenePack::Color& out, Color color)
{
    out.set_r(color.r);
    out.set_g(color.g);
    out.set_b(color.b);
    out.set_a(color.a);
}

void SetMatrix(ScenePack::Matrix& out, const Matrix& matrix)
{
    for (float value : matrix.m)
        out.add_values(value);
}

}  // namespace

int AddressModes(int uMode, int vMode)
{
    return ((uMode - 1) << 2) | ((vMode - 1) << 4);
}

int KeyTimeMs(size_t key, EKeyRate rate)
{
    const int index = static_cast<int>(key);
    return rate == EKeyRate::World ? index * kKeyIntervalMs : (index * 1000 + 15) / 30;
}

void SetObjectProperties(ScenePack::ObjectProperties& object, const std::string& name,
                         const std::vector<Matrix>& keys, const std::string& parent, EKeyRate rate)
{
    object.set_name(name);
    object.set_parentname(parent.empty() ? kSceneRootName : parent);
    object.set_animtimestart(0);
    object.set_animtimeend(keys.empty() ? 0 : KeyTimeMs(keys.size() - 1, rate));
    for (size_t i = 0; i < keys.size(); ++i) {
        ScenePack::MatrixFrame* frame = object.add_matrixframe();
        frame->set_time(KeyTimeMs(i, rate));
        SetMatrix(*frame->mutable_matrix(), keys[i]);
    }
}

void CPackWriter::AddImage(const std::string& name, std::string bytes)
{
    ScenePack::TextureImage* image = m_Scene.add_textureimage();
    image->set_name(name);
    image->set_data(std::move(bytes));
}

ScenePack::Material& CPackWriter::AddMaterial(const std::string& name, const MaterialColors& colors,
                                              bool twoSided)
{
    ScenePack::Material* material = m_Scene.add_material();
    material->set_name(name);
    SetColor(*material->mutable_diffuse(), colors.diffuse);
    SetColor(*material->mutable_ambient(), colors.ambient);
    SetColor(*material->mutable_specular(), colors.specular);
    SetColor(*material->mutable_emissive(), colors.emissive);
    material->set_power(colors.power);
    material->set_twosided(twoSided);
    return *material;
}

void CPackWriter::AddMap(ScenePack::Material& material, const std::string& typeName,
                         int texCoordChannel, const std::string& imageName, int width, int height,
                         int addressModes)
{
    ScenePack::TextureMap* map = material.add_texturemap();
    map->set_typename_(typeName);
    if (addressModes != 0)
        map->set_addressmodes(addressModes);
    map->set_texcoordchannel(texCoordChannel);
    map->set_width(width);
    map->set_height(height);
    map->add_texture(imageName);
}

ScenePack::GeomObject& CPackWriter::AddObject(const std::string& name, const Matrix& transform,
                                              const std::string& parent)
{
    return AddKeyframedObject(name, {transform}, parent);
}

ScenePack::GeomObject& CPackWriter::AddKeyframedObject(const std::string& name,
                                                       const std::vector<Matrix>& keys,
                                                       const std::string& parent, EKeyRate rate)
{
    ScenePack::GeomObject* object = m_Scene.add_geomobject();
    SetObjectProperties(*object->mutable_object(), name, keys, parent, rate);
    return *object;
}

void CPackWriter::AddMesh(ScenePack::GeomObject& object, const CMeshBuilder& mesh)
{
    if (mesh.IsEmpty())
        return;
    ScenePack::MeshFrame* frame =
        object.meshframe_size() > 0 ? object.mutable_meshframe(0) : object.add_meshframe();
    frame->set_time(0);
    mesh.WriteTo(*frame->add_mesh());
}

ScenePack::Light& CPackWriter::AddPointLight(const std::string& name, Vec3 position, Color diffuse,
                                             Color specular, float range)
{
    ScenePack::Light* light = m_Scene.add_light();
    SetObjectProperties(*light->mutable_object(), name, {Matrix::Translation(position)}, {});
    light->set_type(ScenePack::Light::POINT);
    SetColor(*light->mutable_diffuse(), diffuse);
    SetColor(*light->mutable_specular(), specular);
    SetColor(*light->mutable_ambient(), {0.0f, 0.0f, 0.0f, 0.0f});
    light->set_range(range);
    light->set_attenconst(1.0f);
    return *light;
}

ScenePack::Camera& CPackWriter::AddCamera(const std::string& name, const std::vector<Matrix>& keys,
                                          const Matrix& projection, const std::string& parent,
                                          EKeyRate rate)
{
    ScenePack::Camera* camera = m_Scene.add_camera();
    SetObjectProperties(*camera->mutable_object(), name, keys, parent, rate);
    SetMatrix(*camera->mutable_projectionmatrix(), projection);
    return *camera;
}

void CPackWriter::SetAmbient(Color ambient)
{
    SetColor(*m_Scene.mutable_environment()->mutable_ambient(), ambient);
}

void CPackWriter::Write(const std::string& path) const
{
    if (!m_Scene.IsInitialized())
        throw std::logic_error("incomplete pack " + path + ": " +
                               m_Scene.InitializationErrorString());
    std::string bytes;
    if (!m_Scene.SerializeToString(&bytes))
        throw std::runtime_error("cannot serialise " + path);
    if (!WriteFileBytes(path, bytes))
        throw std::runtime_error("cannot write " + path);
}

}  // namespace SceneGen
