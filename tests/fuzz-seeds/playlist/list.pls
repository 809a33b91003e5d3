[playlist]
File1=/music/a.ogg
Title1=A
Length1=-1
NumberOfEntries=1
Version=2
