ps_2_0
float4 Tint : register(c0);

float4 main() : COLOR
{
    return Tint +;
}
