package p

type (
	A = map[st[11]int
	F [N * func(int, ...string) (bool, error)n
Bi	 terface {
		M(x intV
	E [11]int
	F [N * 2]int
)
