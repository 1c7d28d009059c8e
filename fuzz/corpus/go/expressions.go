package p

var (
	a = x.(int)
	b = s[1:2]
	c = s[:2:3]
	d = &T{1, 2, f: 3}
	e = func(x int) int { return x * 2 }(3)
	f = -x + +y * ^z / (w % 2)
	g = []int{1: 2, 3: 4}
	h = map[string]int{"a": 1}
	i = (*T).M
	j = <-ch
	k = T(x)
	l = [][]int{{1}, {2, 3}}
)
