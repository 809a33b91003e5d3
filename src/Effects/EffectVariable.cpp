// Effect variables: the type rule of the typed setters, array clamps and the log dump.
#include "Engine/Effect.h"
#include "Utils/Log.h"

#include <algorithm>

// Implements the effect variable, a named holder for one number, vector, matrix, texture or array,
// with m_Type telling which member is current. The single-value setters share SetTyped, which
// fixes the type on the first write. The array setters replace the type each time and keep the
// caller's pointer with a count cut to m_Capacity, so the capacity has to be in place before they
// run. CopyValue passes over both rules and takes the whole state of another variable.
EffectVariablePtr MakeEffectVariable(const std::string& name, const std::string& effectName)
{
    return std::make_shared<EffectVariable>(name.c_str(), effectName.c_str());
}

// The name tells only the kind of command, so variables of one kind share it. A kind without a
// case gets an empty name.
EffectVariablePtr MakeLocalEffectVariable(PassCommandKind kind)
{
    const char* name = "";
    switch (kind) {
    case PassCommandKind::TextureStageState:
        name = "LocalTextureStageState";
        break;
    case PassCommandKind::SamplerState:
        name = "LocalSamplerState";
        break;
    case PassCommandKind::RenderState:
        name = "LocalRenderState";
        break;
    case PassCommandKind::Texture:
        name = "LocalTexture";
        break;
    case PassCommandKind::PixelShaderConstant:
        name = "LocalPixelShaderConstant";
        break;
    case PassCommandKind::VertexShaderConstant:
        name = "LocalVertexShaderConstant";
        break;
    case PassCommandKind::Transform:
        name = "LocalTransformationVariable";
        break;
    }
    return MakeEffectVariable(name, "");
}

EffectVariable::EffectVariable(const char* name, const char* effectName)
    : m_Name(name), m_EffectName(effectName)
{
    // Gives the matrix a neutral value before any SetMatrix call.
    D3DXMatrixIdentity(&m_Matrix);
}

namespace {

// The first typed write decides the type; a write of another kind is dropped.
template <class T>
void SetTyped(EffectVariableType& type, EffectVariableType wanted, T& slot, const T& value)
{
    // After SetDWORD(5), SetDWORD(6) stores 6, but a SetVector call changes neither the type nor
    // the 6.
    if (type == TVUndefined)
        type = wanted;
    if (type == wanted)
        slot = value;
}

// The caller has printed the opening bracket, so row 0 continues that line unindented and row 3
// closes the bracket instead of breaking the line.
void DumpMatrixRows(const D3DMATRIX& matrix, const char* indent)
{
    for (int row = 0; row < 4; ++row) {
        const float* r = matrix.m[row];
        LogPrint(&g_Log, "%s%f, %f, %f, %f%s", row == 0 ? "" : indent, r[0], r[1], r[2], r[3],
                 row == 3 ? ")" : "\n");
    }
}

}  // namespace

void EffectVariable::SetDWORD(std::int32_t value)
{
    SetTyped(m_Type, TVDWORD, m_Dword, value);
}
void EffectVariable::SetVector(const D3DXVECTOR4& value)
{
    SetTyped(m_Type, TVVector, m_Vector, value);
}
void EffectVariable::SetMatrix(const D3DXMATRIX& value)
{
    SetTyped(m_Type, TVMatrix, m_Matrix, value);
}
void EffectVariable::SetTexture(IDirect3DBaseTexture9* pTexture)
{
    // Stores the bare pointer without adding a COM reference; the texture must be kept alive
    // elsewhere.
    SetTyped(m_Type, TVTexture, m_pTexture, pTexture);
}

// Keeps the pointer and copies no matrices, so the array must outlive its use here. With a
// capacity of 60, a count of 80 is logged and cut to 60.
void EffectVariable::SetMatrixArray(const D3DXMATRIX* pMatrices, unsigned count)
{
    if (count > m_Capacity)
        LogPrint(&g_Log, "Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n",
                 count, m_Capacity, m_EffectName.c_str(), m_Name.c_str());
    m_pMatrixArray = pMatrices;
    m_Type = TVMatrixArray;
    m_MatrixCount = std::min(count, m_Capacity);
}

// Follows the same pointer and clamp rules as SetMatrixArray.
void EffectVariable::SetVectorArray(const D3DXVECTOR4* pVectors, unsigned count)
{
    if (count > m_Capacity)
        LogPrint(&g_Log, "Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", count,
                 m_Capacity, m_EffectName.c_str(), m_Name.c_str());
    m_pVectorArray = pVectors;
    m_Type = TVVectorArray;
    m_VectorCount = std::min(count, m_Capacity);
}

// Name and effect name are replaced too, and array pointers are shared with `other`. A new member
// needs a line here.
void EffectVariable::CopyValue(const EffectVariable& other)
{
    m_Dword = other.m_Dword;
    m_Vector = other.m_Vector;
    m_Matrix = other.m_Matrix;
    m_pTexture = other.m_pTexture;
    m_Type = other.m_Type;
    m_Name = other.m_Name;
    m_EffectName = other.m_EffectName;
    m_pMatrixArray = other.m_pMatrixArray;
    m_MatrixCount = other.m_MatrixCount;
    m_pVectorArray = other.m_pVectorArray;
    m_VectorCount = other.m_VectorCount;
    m_Capacity = other.m_Capacity;
}

// An array variable with a count of 0 prints nothing.
void EffectVariable::Dump() const
{
    switch (m_Type) {
    case TVUndefined:
        LogPrint(&g_Log, "TVUndefined:?;");
        break;
    case TVDWORD:
        LogPrint(&g_Log, "TVDWORD:%i", m_Dword);
        break;
    case TVVector:
        LogPrint(&g_Log, "TVVector:(%f, %f, %f, %f)", m_Vector.x, m_Vector.y, m_Vector.z,
                 m_Vector.w);
        break;
    case TVMatrix:
        LogPrint(&g_Log, "TVMatrix:(");
        DumpMatrixRows(m_Matrix, "          ");
        break;
    case TVTexture:
        LogPrint(&g_Log, "TVTexture:(-----)");
        break;
    case TVMatrixArray:
        for (unsigned i = 0; i < m_MatrixCount; ++i) {
            LogPrint(&g_Log, "TVMatrixArray[%i]:(", static_cast<int>(i));
            DumpMatrixRows(m_pMatrixArray[i], "                  ");
        }
        break;
    case TVVectorArray:
        for (unsigned i = 0; i < m_VectorCount; ++i) {
            const D3DXVECTOR4& v = m_pVectorArray[i];
            LogPrint(&g_Log, "TVVectorArray[%i]:(%f, %f, %f, %f)", static_cast<int>(i), v.x, v.y,
                     v.z, v.w);
        }
        break;
    }
}
