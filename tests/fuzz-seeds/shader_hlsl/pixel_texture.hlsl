ps_2_0
sampler Diffuse : register(s0);

float4 Tint : register(c2);

float4 main(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(Diffuse, uv) * Tint;
}
