#include "Scene/ObjectInformation.h"
#include "Effects/Material.h"
#include "Effects/MaterialEffect.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

CObjectInformation::CObjectInformation()
{
    GetObjectInfoDisplay().AddProvider(this);
}

CObjectInformation::CObjectInformation(const CObjectInformation& source)
    : m_bEnabled(source.m_bEnabled)
{
    GetObjectInfoDisplay().AddProvider(this);
}

CObjectInformation::~CObjectInformation()
{
    GetObjectInfoDisplay().RemoveProvider(this);
}

ObjectInfoDisplay& GetObjectInfoDisplay()
{
    // Never destroyed: its font texture must not outlive the device at exit.
    static ObjectInfoDisplay* const s_pDisplay = new ObjectInfoDisplay();
    return *s_pDisplay;
}

void ObjectInfoDisplay::ReloadFont()
{
    static constexpr const char* kFontName = "NewFont.fnt";
    m_bFontTried = true;
    if (!GetRenderStateManager()->GetDevice())
        LogPrint(&g_Log, "Object information: font %s not loaded: no device yet\n", kFontName);
    else if (!m_Font.LoadFromFileOrResource(kFontName))
        LogPrint(&g_Log, "Object information: font %s not loaded\n", kFontName);
    m_Text.SetFont(&m_Font);
}

void ObjectInfoDisplay::AddProvider(CObjectInformation* pProvider)
{
    if (!m_ProviderPositions.contains(pProvider))
        m_ProviderPositions.emplace(pProvider, m_Providers.insert(m_Providers.end(), pProvider));
}

void ObjectInfoDisplay::RemoveProvider(CObjectInformation* pProvider)
{
    const auto found = m_ProviderPositions.find(pProvider);
    if (found != m_ProviderPositions.end()) {
        m_Providers.erase(found->second);
        m_ProviderPositions.erase(found);
    }
    // A destroyed selection must not be touched again.
    if (m_pSelected && static_cast<CObjectInformation*>(m_pSelected) == pProvider)
        m_pSelected = nullptr;
}

void ObjectInfoDisplay::SetCamera(Camera* pCamera)
{
    if (!pCamera)
        return;
    m_pCamera = pCamera;
    m_CameraView = pCamera->GetViewMatrix();
    m_CameraProjection = pCamera->GetProjectionMatrix();
}

void ObjectInfoDisplay::SetSelected(GeomObject* pObject)
{
    if (m_pSelected)
        m_pSelected->ClearDebugFlags(kSelectedFlags);
    m_pSelected = pObject;
    if (!m_pSelected)
        return;
    if (!m_bFontTried)
        ReloadFont();
    m_pSelected->SetDebugFlags(kSelectedFlags);
}

void ObjectInfoDisplay::HandleInput(int kind, int x, int y)
{
    if (kind == kToggleVisible) {
        if (m_pSelected)
            m_pSelected->SetVisible(!m_pSelected->IsVisible(), true);
        return;
    }
    if (kind != kClick)
        return;
    if (x != m_LastClickX || y != m_LastClickY)
        m_PickIndex = -1;
    struct Hit {
        float Distance;
        int Provider;  // its place in the order of providers
        CObjectInformation* pProvider;
    };
    std::vector<Hit> hits;
    int place = 0;
    for (CObjectInformation* pCandidate : m_Providers) {
        float distance = 0.0f;
        if (pCandidate->IsInformationEnabled() &&
            pCandidate->IntersectScreenPoint(static_cast<float>(x), static_cast<float>(y),
                                             &distance) &&
            distance > 0.0f)
            hits.push_back({distance, place, pCandidate});
        ++place;
    }
    if (hits.empty())
        return;
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.Distance < b.Distance; });
    size_t chosen = 0;
    for (size_t i = 0; i + 1 < hits.size(); ++i)
        if (hits[i].Provider == m_PickIndex) {
            chosen = i + 1;
            break;
        }
    m_PickIndex = hits[chosen].Provider;
    CObjectInformation* pProvider = hits[chosen].pProvider;
    if (m_pSelected && static_cast<CObjectInformation*>(m_pSelected) == pProvider) {
        m_pSelected->ClearDebugFlags(kSelectedFlags);
        m_pSelected = nullptr;
        return;
    }
    SetSelected(dynamic_cast<GeomObject*>(pProvider));
    m_LastClickX = x;
    m_LastClickY = y;
}

std::string ColourToString(float r, float g, float b, float a)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%.2f %.2f %.2f %.2f", r, g, b, a);
    return text;
}

std::string DescribeMeshFormat(const Mesh& mesh)
{
    const DWORD fvf = mesh.GetFVF();
    std::string text = "S: ";
    switch (fvf & 0x400e) {
    case 0x2:
        text += "POSITION ";
        break;
    case 0x4:
        text += "POSITION_RHW ";
        break;
    case 0x6:
        text += "POSITION_B1 ";
        break;
    case 0x8:
        text += "POSITION_B2 ";
        break;
    case 0xa:
        text += "POSITION_B3 ";
        break;
    case 0xc:
        text += "POSITION_B4 ";
        break;
    case 0xe:
        text += "POSITION_B5 ";
        break;
    case 0x4002:
        text += "POSITION_W ";
        break;
    default:
        break;
    }
    if (fvf & 0x10)
        text += "NORMAL ";
    if (fvf & 0x40)
        text += "COLOR0 ";
    if (fvf & 0x80)
        text += "COLOR1 ";
    static const int kSizes[4] = {2, 3, 4, 1};
    for (DWORD i = 0; i < ((fvf >> 8) & 0xf); ++i)
        text += "TEXCOORD" + std::to_string(i) + "(" +
                std::to_string(kSizes[(fvf >> (16 + 2 * i)) & 3]) + ") ";
    if (mesh.GetMaterial() && mesh.GetMaterial()->NeedsTangents())
        text += " S: TANGENT BINORMAL ";
    if (mesh.IsSkinned())
        text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}

namespace {

void PrintLine(const std::string& line)
{
    CDebugInfo::GetInstance()->Printf("%s", line.c_str());
}

// The label followed by the value as "%f" prints it.
std::string LabelledValue(const char* pLabel, double value)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%f", value);
    return std::string(pLabel) + text;
}

std::string MeshReport(const Mesh& mesh, unsigned index)
{
    std::string line = "Mesh " + std::to_string(index) +
                       ": [faces: " + std::to_string(mesh.GetTriangleCount()) +
                       "   vertices: " + std::to_string(mesh.GetVertexCount());
    Material* pMaterial = mesh.GetMaterial();
    if (!pMaterial)
        return line;
    static const char* const kSlotLetters[11] = {"D", "D",  "D",  "B", "E", "A",
                                                 "L", "Da", "Ea", "P", "S"};
    line += "   material: " + pMaterial->GetName() + "   maps: ";
    for (int slot = 0; slot < 11; ++slot)
        if (pMaterial->IsMapEnabled(static_cast<MapId>(slot)))
            line += kSlotLetters[slot];
    return line;
}

}  // namespace

void ObjectInfoDisplay::PrintSelectedInfo()
{
    if (!m_pSelected)
        return;
    m_Text.Clear();
    GeomObject& object = *m_pSelected;
    PrintLine("Object: " + object.GetName());
    const float* where = object.GetPosition();
    char position[160];
    std::snprintf(position, sizeof(position), "Position: %f, %f, %f", where[0], where[1], where[2]);
    PrintLine(position);
    double milliseconds = 0.0;
    if (object.IsAnimationPlaying(false) && object.GetPlaybackRangeLength() > 0.0f)
        milliseconds = (std::fmod(object.GetAnimationClock().GetTime(),
                                  static_cast<double>(object.GetPlaybackRangeLength())) +
                        object.GetPlaybackRangeStart()) *
                       1000.0;
    PrintLine(LabelledValue("Animation time: ", milliseconds));
    if (m_pCamera) {
        const float* eye = m_pCamera->GetPosition();
        const D3DXVECTOR3 offset(where[0] - eye[0], where[1] - eye[1], where[2] - eye[2]);
        PrintLine(LabelledValue("Distance from camera: ", D3DXVec3Length(&offset)));
    }
    if (object.GetParent())
        PrintLine("Parent: " + object.GetParent()->GetName());
    PrintLine(std::string("Visible: ") + (object.IsVisible() ? "true" : "false"));
    for (size_t i = 0; i < object.GetMeshCount(); ++i) {
        const Mesh& mesh = *object.GetMesh(i);
        PrintLine(MeshReport(mesh, static_cast<unsigned>(i)));
        Material* pMaterial = mesh.GetMaterial();
        if (pMaterial)
            PrintLine("   effect: " + pMaterial->GetEffect().GetName());
        PrintLine("   format: " + DescribeMeshFormat(mesh) + "\n");
        if (!pMaterial) {
            PrintLine("]");
            continue;
        }
        const D3DMATERIAL9& colours = pMaterial->GetD3DMaterial();
        const auto text = [](const D3DCOLORVALUE& c) { return ColourToString(c.r, c.g, c.b, c.a); };
        // The diffuse colour fills the D place and the ambient one the A place.
        PrintLine("   material props: (D " + text(colours.Diffuse) + ", A " +
                  text(colours.Ambient) + ", S " + text(colours.Specular) + ")");
        const nlohmann::json* pMetadata = pMaterial->GetMetadata();
        PrintLine(
            pMetadata && !pMetadata->is_null()
                ? "   metadata: " +
                      pMetadata->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                      "]"
                : "]");
    }
}
