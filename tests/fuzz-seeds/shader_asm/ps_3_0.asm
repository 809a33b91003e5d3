ps_3_0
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
