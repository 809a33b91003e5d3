// Sound programs for every shader model, together using every instruction and modifier; the
// assembler, decoder and translator suites run all of them.
#pragma once

namespace ShaderTest {

struct NamedProgram {
    const char* name;
    const char* source;
};

inline constexpr NamedProgram kPrograms[] = {
    {"vs_1_1", R"(vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
def c90, 0.5, 1.0, -2.5e-1, 3
m4x4 oPos, v0, c0
dp3 r0.x, v1, c4
max r0.x, r0.x, c90.x
min r0.y, r0.x, c90.y
mul oD0, r0.x, c5
mov a0.x, c6.x
add oT0.xy, v2, c[a0.x + 7]
sub oT1, v2, c8
mov oFog, c90.y
mov oPts, c90.w
expp r1, v0.w
logp r2, v0.x
exp r1.y, v0.x
log r2.z, v0.y
rcp r3.x, v0.w
rsq r3.y, v0.y
lit r4, r0
dst r5, r0, r1
slt r6, r0, r1
sge r7, r0, r1
frc r8, v0
m3x3 r9.xyz, v1, c10
m3x2 r10.xy, v1, c13
m4x3 r11.xyz, v0, c15
m3x4 r9, v1, c18
mad oD1, r9, r10, r11
dp4 oT2.x, v0, c22
nop
)"},
    {"vs_2_0", R"(vs_2_0
dcl_position v0
dcl_blendindices v1
dcl_blendweight v2
defi i0, 3, 0, 1, 0
defb b0, true
mov r0, c0
rep i0
    add r0, r0, c1
endrep
loop aL, i0
    add r0, r0, c[aL + 10]
endloop
mova a0.x, v1.x
add r0, r0, c[a0.x + 40]
if b0
    mul r0, r0, c2
else
    mov r0, c3
endif
if !b1
    mov r0.w, c3.w
endif
call l0
callnz l1, b0
m4x4 oPos, r0, c4
ret
label l0
    sincos r1.xy, r0.x, c20, c21
    ret
label l1
    nrm r2, r0
    pow r3.x, r0.x, r0.y
    crs r4.xyz, r0, r1
    sgn r5, r0, r6, r7
    abs r6, r0
    lrp r7, r0, r1, r2
    mov oT0, r7
    ret
)"},
    {"vs_2_x", R"(vs_2_x
dcl_position v0
defi i0, 4, 0, 1, 0
setp_gt p0, v0, c0
(p0) mov r0, c1
(!p0.x) add r0.x, r0.x, c2.x
if_lt v0.x, c0.x
    mov r1, c3
endif
rep i0
    break_ge r1.x, c4.x
    breakp p0.y
    add r1, r1, c5
endrep
if p0.z
    mov r2, c6
endif
callnz l0, p0.x
add oPos, r0, r1
ret
label l0
    mov r2, c7
    ret
)"},
    {"vs_3_0", R"(vs_3_0
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1.xy
dcl_color0 o2
dcl_fog o3.x
dcl_psize o4.x
dcl_2d s0
texldl r0, v1, s0
m4x4 o0, v0, c0
mov o1.xy, v1
mov_sat o2, r0_abs
mov o3.x, -r0.y
sincos r1.xy, r0.x
mov o4.x, r1.x
)"},
    {"ps_1_1", R"(ps_1_1
def c7, 0.5, 0.5, 0.5, 1
tex t0
tex t1
texcoord t2
mul r0, t0, v0
mad r1, t1_bx2, c0, -v1_bias
lrp r0.rgb, c1, r0, r1
+mov r0.a, 1-t0.a
dp3_sat r1, t0_bx2, v0_bx2
add_x2 r1, r1, t2
sub_d2 r1.rgb, r1, c7
cnd r0, r0.a, r1, r0
)"},
    {"ps_1_1 bump", R"(ps_1_1
tex t0
texbem t1, t0
texbeml t2, t0
texreg2ar t3, t0
mul r0, t1, t2
mad r0, r0, t3, v0
texkill t0
)"},
    {"ps_1_1 matrix", R"(ps_1_1
tex t0
texm3x2pad t1, t0_bx2
texm3x2tex t2, t0_bx2
mov r0, t2
)"},
    {"ps_1_1 specular", R"(ps_1_1
tex t0
texm3x3pad t1, t0_bx2
texm3x3pad t2, t0_bx2
texm3x3spec t3, t0_bx2, c0
mov r0, t3
)"},
    {"ps_1_1 view specular", R"(ps_1_1
tex t0
texm3x3pad t1, t0
texm3x3pad t2, t0
texm3x3vspec t3, t0
mov r0, t3
)"},
    {"ps_1_2", R"(ps_1_2
tex t0
texreg2rgb t1, t0
texdp3tex t2, t0
texdp3 t3, t0
dp4 r0, t1, t2
cmp r1, r0, t3, c0
mov r0, r1
)"},
    {"ps_1_2 matrix", R"(ps_1_2
tex t0
texm3x3pad t1, t0
texm3x3pad t2, t0
texm3x3 t3, t0
mov r0, t3
)"},
    {"ps_1_3", R"(ps_1_3
tex t0
texm3x2pad t1, t0
texm3x2depth t2, t0
mov r0, t0
)"},
    {"ps_1_4", R"(ps_1_4
texld r0, t0
texcrd r1.rgb, t1_dz.xyz
texcrd r4.rgb, t2_dw.xyw
texkill t2
bem r3.rg, c0, r0
mov r2, r1
phase
texld r2, r0
texld r3, r4
texdepth r5
cnd r0, r2, r3, c1
mul r0.rgb, r0, r1_x2
+add r0.a, r2, -r3_x2
)"},
    {"ps_2_0", R"(ps_2_0
dcl t0.xy
dcl t1
dcl v0
dcl_2d s0
dcl_cube s1
dcl_volume s2
def c0, 0.5, 0.25, 0, 1
texld r0, t0, s0
texldp r1, t1, s1
texldb r2, t0, s0
texld_pp r6, t1, s2
texkill t1
dp2add r3, r0, r1, c0.x
cmp r4, r0, r1, r2
rcp r5.x, r0.w
exp r5.y, r0.x
log r5.z, r0.y
pow r5.w, r0.x, r0.y
mad r4, r4, v0, r6
mov oC0, r4
mov oDepth, r5.x
)"},
    {"ps_2_x", R"(ps_2_x
dcl t0
dcl_2d s0
defb b0, true
defi i0, 2, 0, 0, 0
texldd r0, t0, s0, t0, t0
dsx r1, t0
dsy r2, t0
setp_ne p0, r0, r1
if b0
    rep i0
        add r0, r0, c0
    endrep
endif
if_gt r0.x, c1.x
    mov r3, r1
else
    mov r3, r2
endif
(p0.x) mov r3.x, c2.x
call l1
mov oC0, r3
ret
label l1
    add r3, r3, c3
    ret
)"},
    {"ps_3_0", R"(ps_3_0
dcl_texcoord0 v0.xy
dcl_color0_centroid v1
dcl vFace
dcl vPos.xy
dcl_2d s0
defi i0, 3, 0, 1, 0
texld r0, v0, s0.wzyx
loop aL, i0
    add r0, r0, c[aL]
endloop
mul r1, v1, vFace.x
add r1.xy, r1, vPos
texldl r2, v0, s0
mov_sat oC0, r0
mov oC1, r1
add oC2, r2, -r1_abs
)"},
};

}  // namespace ShaderTest
