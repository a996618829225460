if x:
	if y:
		z = 0x_1f + 0o7 + 0b1_0 + 1_0.5e-3j + .5
  \

w = """a
b""" \
  + r"\N" + b"\x00"
