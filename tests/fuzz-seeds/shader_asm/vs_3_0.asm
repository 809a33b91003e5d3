vs_3_0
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
