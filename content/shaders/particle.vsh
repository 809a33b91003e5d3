; Camera-facing particle quads: the four corners of a quad share the particle's world position
; and carry their corner offset in view space, so the offset is added after the view transform.
; Only the centred part of each quad that its texture shows is drawn: c9.x is that part's share of
; the side, c9.y the texture coordinate of its low edges.
; A particle fades out within a few units of the eye, where one flake would cover a large blot
; of the screen: c10 is its opacity's slope and offset by view depth, clear at 4, whole at 12.
; A renderer may also fade a quad by how much of the screen it covers, whatever its depth: c11.xy
; is the opacity's slope and offset by the square of the whole quad's half diagonal over its
; depth (the whole quad, so that cutting it changes nothing), c11.z the least square of the depth
; taken; (0, 1) keeps every quad whole.
; c0-c3 the transposed view matrix, c4-c7 the transposed projection matrix.
vs.1.1
def c10, 0.125, -0.5, 0, 1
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
mad r2.x, r0.z, c10.x, c10.y
max r2.x, r2.x, c10.z
min r2.x, r2.x, c10.w
mul r3.xy, v2, v2
add r3.x, r3.x, r3.y
mul r3.y, r0.z, r0.z
max r3.y, r3.y, c11.z
rcp r3.y, r3.y
mul r3.x, r3.x, r3.y
mad r3.x, r3.x, c11.x, c11.y
max r3.x, r3.x, c10.z
min r3.x, r3.x, c10.w
mul r2.x, r2.x, r3.x
mov oD0.xyz, v1
mul oD0.w, v1.w, r2.x
