// A high-level shader pair as the effect loader's prelude writes them: registers first, then the
// code. The vertex shader places the position by the matrix in c0 to c3 and moves the texture
// coordinates by c4; the pixel shader tints the texture of stage 0 by c2.
#pragma once

namespace ShaderTest {

inline constexpr const char* kHlslVertexCode =
    "float4x4 M : register(c0);\n"
    "float4 UvTransform : register(c4);\n"
    "struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
    "VS_OUT main(float4 pos : POSITION, float2 uv : TEXCOORD0)\n"
    "{\n"
    "    VS_OUT o;\n"
    "    o.pos = mul(pos, M);\n"
    "    o.uv = uv * UvTransform.xy + UvTransform.zw;\n"
    "    return o;\n"
    "}\n";
inline constexpr const char* kHlslPixelCode = "sampler Diffuse : register(s0);\n"
                                              "\n"
                                              "float4 Tint : register(c2);\n"
                                              "\n"
                                              "float4 main(float2 uv : TEXCOORD0) : COLOR\n"
                                              "{\n"
                                              "    return tex2D(Diffuse, uv) * Tint;\n"
                                              "}\n";

}  // namespace ShaderTest
