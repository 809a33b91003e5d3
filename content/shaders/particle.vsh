; Camera-facing particle quads: the four corners of a quad share the particle's world position
; and carry their corner offset in view space, so the offset is added after the view transform.
; Only the centred part of each quad that its texture shows is drawn: c9.x is that part's share of
; the side, c9.y the texture coordinate of its low edges.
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
mul r1.xy, v2, c9.x
add r0.xy, r0, r1
dp4 oPos.x, r0, c4
dp4 oPos.y, r0, c5
dp4 oPos.z, r0, c6
dp4 oPos.w, r0, c7
mad oT0.xy, v3, c9.x, c9.y
mov oD0, v1
