; Camera-facing particle quads: the four corners of a quad share the particle's world position
; and carry their corner offset in view space, so the offset is added after the view transform.
; c0-c3 the transposed view matrix, c4-c7 the transposed projection matrix.
vs.1.1
dcl_position v0
dcl_color v1
dcl_texcoord0 v2
dcl_texcoord1 v3
dp4 r0.x, v0, c0
dp4 r0.y, v0, c1
dp4 r0.z, v0, c2
dp4 r0.w, v0, c3
add r0.xy, r0, v2
dp4 oPos.x, r0, c4
dp4 oPos.y, r0, c5
dp4 oPos.z, r0, c6
dp4 oPos.w, r0, c7
mov oT0.xy, v3
mov oD0, v1
