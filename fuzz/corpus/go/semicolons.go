package p

func f() int {
	x := []int{
		1,
		2,
	}
	for i := range x {
		x[i]++
	}
	return x[0]
}
func g() {}