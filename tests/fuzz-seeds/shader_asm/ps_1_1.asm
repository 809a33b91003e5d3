ps_1_1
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
