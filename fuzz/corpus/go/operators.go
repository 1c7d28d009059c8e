package p

func f() {
	a := 1
	a += 2; a -= 1; a *= 3; a /= 2; a %= 5; a &= 1; a |= 2; a ^= 3; a <<= 1; a >>= 1; a &^= 1
	a++
	a--
	_ = a<<1 | a>>1 & a &^ a ^ ^a
	_ = a == 1 && a != 2 || a <= 3 && a >= 4 && !(a < 5) && a > 6
	ch := make(chan int)
	ch <- <-ch
	_ = [...]int{1, 2}
}
