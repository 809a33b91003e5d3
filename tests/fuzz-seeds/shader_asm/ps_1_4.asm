ps_1_4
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
