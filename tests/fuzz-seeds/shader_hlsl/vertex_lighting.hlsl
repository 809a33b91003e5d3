vs_3_0
float4x4 WorldViewProj : register(c0);
float3x3 Normals : register(c4);
float4 Light : register(c7);
struct In { float4 p : POSITION; float3 n : NORMAL; float4 c : COLOR0; };
struct Out { float4 p : POSITION; float4 c : COLOR0; float fog : FOG; };
Out main(In v)
{
    Out o;
    o.p = mul(v.p, WorldViewProj);
    float d = max(0, dot(normalize(mul(v.n, Normals)), Light.xyz));
    o.c = v.c * d;
    o.fog = o.p.z;
    return o;
}
