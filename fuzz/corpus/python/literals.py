x = f'{a!r:>{w}} {b=}' rb'\x' '''t
''' 0x_1f 1_0.5e-3j
with (a as b, c):
	del a[1:2, ...], b.c
