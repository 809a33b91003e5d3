ps_2_0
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
