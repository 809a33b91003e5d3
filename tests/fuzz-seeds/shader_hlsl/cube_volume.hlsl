ps_3_0
sampler Env : register(s3);
sampler Vol : register(s1);
float4 main(float3 n : TEXCOORD0) : COLOR
{ return texCUBE(Env, n) + tex3D(Vol, n); }
