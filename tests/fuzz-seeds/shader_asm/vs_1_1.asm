vs_1_1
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
