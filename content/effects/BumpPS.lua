-- The pixel side of our bump-mapped effects: ps_2_0 programs that read the inputs BumpVS.lua
-- prints (t0 .. t3 coordinates, t4 light and t5 eye direction in tangent space).
--
-- Samplers: s0 Diffuse, s1 Bump (a normal map), s2 Light, s3 EnvironmentAlpha (the mask of the
-- highlights). Constants of the metal-wood-plastic programs:
--   c0 DiffuseColor, c1 SpecularColor, c2 SpecularPower, c3 FresnelPower, c4 SpecularLevel,
--   c5 DiffuseLevel.
-- A power of 0 makes its term 1: the bases are kept above zero, so no power is ever taken of 0.

local function PrintBumpLighting()
    print("def c7, 2, -1, 0.00390625, 1\n")
    print("def c8, 0.5, 0.5, 0.5, 0.5\n")
    print("dcl t0.xy\ndcl t1.xy\ndcl t2.xy\ndcl t3.xy\ndcl t4.xyz\ndcl t5.xyz\n")
    print("dcl_2d s0\ndcl_2d s1\ndcl_2d s2\n")
    print("texld r0, t0, s0\n")
    print("texld r1, t1, s1\n")
    print("texld r2, t2, s2\n")
    -- r4 normal, r5 light, r6 eye; r7.x the half-wrapped diffuse term, r7.z N.V.
    print("mad r1.xyz, r1, c7.x, c7.y\n")
    print("nrm r4.xyz, r1\n")
    print("nrm r5.xyz, t4\n")
    print("nrm r6.xyz, t5\n")
    print("dp3_sat r7.x, r4, r5\n")
    print("mad r7.x, r7.x, c8.x, c8.y\n")
    print("dp3_sat r7.z, r4, r6\n")
    -- Diffuse: texture x colour x light map x level x the diffuse term.
    print("mul r9, r0, c0\n")
    print("mul r9.xyz, r9, r2\n")
    print("mul r9.xyz, r9, c5.x\n")
    print("mul r9.xyz, r9, r7.x\n")
end

-- withSpecular: a highlight masked by the EnvironmentAlpha map, weighted by the Fresnel term.
-- Without it the Fresnel term thins the surface towards its outline (fur).
function PrintMetalWoodPlasticPixelShader(withSpecular)
    print("ps_2_0\n")
    if withSpecular then
        print("dcl_2d s3\n")
    end
    PrintBumpLighting()
    if withSpecular then
        print("texld r3, t3, s3\n")
        print("add r8.xyz, r5, r6\n")
        print("nrm r10.xyz, r8\n")
        print("dp3_sat r7.y, r4, r10\n")
        print("max r7.y, r7.y, c7.z\n")
        print("pow r11.x, r7.y, c2.x\n")
        print("add r7.w, c7.w, -r7.z\n")
        print("max r7.w, r7.w, c7.z\n")
        print("pow r11.y, r7.w, c3.x\n")
        print("mul r11.x, r11.x, r11.y\n")
        print("mul r11.x, r11.x, c4.x\n")
        print("mul r11.x, r11.x, r3.x\n")
        print("mad r9.xyz, c1, r11.x, r9\n")
    else
        print("max r7.z, r7.z, c7.z\n")
        print("pow r11.x, r7.z, c3.x\n")
        print("mul r9.w, r9.w, r11.x\n")
    end
    print("mov oC0, r9\n")
end

-- One light's share of an OmniPass effect: c0 LightMaterialDiffuse; the diffuse texture lit by
-- the bumped normal, added to what the passes before drew.
function PrintBumpLightPixelShader()
    print("ps_2_0\n")
    print("def c7, 2, -1, 0, 1\n")
    print("dcl t0.xy\ndcl t1.xy\ndcl t4.xyz\n")
    print("dcl_2d s0\ndcl_2d s1\n")
    print("texld r0, t0, s0\n")
    print("texld r1, t1, s1\n")
    print("mad r1.xyz, r1, c7.x, c7.y\n")
    print("nrm r2.xyz, r1\n")
    print("nrm r3.xyz, t4\n")
    print("dp3_sat r4.x, r2, r3\n")
    print("mul r0, r0, c0\n")
    print("mul r0.xyz, r0, r4.x\n")
    print("mov oC0, r0\n")
end
