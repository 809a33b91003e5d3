-- The vertex side of our bump-mapped effects: the vertex declaration and the vs_2_0 program
-- that move light and eye directions into the tangent space of each vertex.
--
-- Registers the printed program expects (the effect binds them):
--   c0-c3 WorldViewProjectionMatrix, c4-c7 WorldMatrix, c8 EyePosition, c9 LightPosition,
--   c10 FogDensity.
-- What it hands on:
--   oT0 .. oT3  the coordinates of the sets given in `sets` (1st .. 4th entry),
--   oT4         the direction to the light in tangent space (not normalised),
--   oT5         the direction to the eye in tangent space (not normalised),
--   oFog        the exponential fog of the eye's distance, which the device's vertex fog blends
--               with (a vertex program must write it: unwritten, the vertex counts as fully
--               fogged).
-- Stream 0 is the mesh's own vertex: position, normal and one coordinate pair per set up to the
-- highest set used; stream 1 holds the tangent frame as two FLOAT4 values.

-- The highest set index among the entries (a missing value counts as set 0).
function BumpHighestSet(sets)
    local highest = 0
    for i = 1, 4 do
        local set = tonumber(sets[i]) or 0
        if set > highest then
            highest = set
        end
    end
    return highest
end

function PrintBumpDeclaration(sets)
    print("<Declaration>\n<Stream>\n")
    print('<Register Number="0" Type="FLOAT3" Semantics="Position"/>\n')
    print('<Register Number="1" Type="FLOAT3" Semantics="Normal"/>\n')
    for set = 0, BumpHighestSet(sets) do
        print('<Register Number="', 2 + set, '" Type="FLOAT2" Semantics="TexCoord"/>\n')
    end
    print("</Stream>\n<Stream>\n")
    print('<Register Number="0" Type="FLOAT4" Semantics="Tangent"/>\n')
    print('<Register Number="1" Type="FLOAT4" Semantics="Binormal"/>\n')
    print("</Stream>\n</Declaration>\n")
end

function PrintBumpVertexShader(sets)
    print("vs_2_0\n")
    -- c11.x: -log2(e), for exp(-density d) as a power of two; c11.y keeps rsq off zero.
    print("def c11, -1.442695, 0.000001, 0, 0\n")
    print("dcl_position v0\n")
    print("dcl_normal v1\n")
    -- Coordinate set n arrives in v2 + n; the tangent frame after the last possible set.
    for set = 0, BumpHighestSet(sets) do
        print("dcl_texcoord", set, " v", 2 + set, "\n")
    end
    print("dcl_tangent v10\n")
    print("dcl_binormal v11\n")
    print("m4x4 oPos, v0, c0\n")
    -- World position and the world tangent frame.
    print("m4x3 r0.xyz, v0, c4\n")
    print("m3x3 r1.xyz, v10, c4\n")
    print("m3x3 r2.xyz, v11, c4\n")
    print("m3x3 r3.xyz, v1, c4\n")
    print("add r4.xyz, c9, -r0\n")
    print("dp3 oT4.x, r4, r1\n")
    print("dp3 oT4.y, r4, r2\n")
    print("dp3 oT4.z, r4, r3\n")
    print("add r5.xyz, c8, -r0\n")
    print("dp3 oT5.x, r5, r1\n")
    print("dp3 oT5.y, r5, r2\n")
    print("dp3 oT5.z, r5, r3\n")
    print("dp3 r6.x, r5, r5\n")
    print("max r6.x, r6.x, c11.y\n")
    print("rsq r6.y, r6.x\n")
    print("mul r6.x, r6.x, r6.y\n")
    print("mul r6.x, r6.x, c10.x\n")
    print("mul r6.x, r6.x, c11.x\n")
    print("exp oFog, r6.x\n")
    for i = 1, 4 do
        print("mov oT", i - 1, ".xy, v", 2 + (tonumber(sets[i]) or 0), "\n")
    end
end
