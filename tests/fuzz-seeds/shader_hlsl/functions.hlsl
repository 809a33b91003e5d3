ps_2_0
sampler2D S : register(s0);
float4 Weights[4] : register(c0);
float4 Blur(sampler2D s, float2 uv, int taps)
{
    float4 sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += tex2D(s, uv + Weights[i].xy) * Weights[i].z;
    return sum;
}
float4 main(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR
{
    float4 b = Blur(S, uv, 4);
    if (b.a < 0.5) discard;
    return lerp(b, c, saturate(dot(b.rgb, float3(0.3, 0.59, 0.11))));
}
