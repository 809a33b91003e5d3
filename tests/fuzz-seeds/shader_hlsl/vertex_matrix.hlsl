vs_2_0
float4x4 M : register(c0);
float4 UvTransform : register(c4);
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VS_OUT main(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VS_OUT o;
    o.pos = mul(pos, M);
    o.uv = uv * UvTransform.xy + UvTransform.zw;
    return o;
}
