// Command goparse_oracle gives the verdict of the Go toolchain's own parser (go/parser.ParseFile in
// its default mode, without AllErrors) on many files, and the first error of each file it rejects:
//
//	goparse_oracle [-j N] [PATH...]
//
// The paths are the arguments, or, when there are none, the lines of standard input. For each file,
// in the order given, it prints "accept PATH" or "reject PATH<TAB>LINE:COL: MESSAGE". The position is
// the physical one (line directives not applied) and the message has each control character written
// as an escape (\n, \r, \t, \xHH), so that it compares directly with parse_check's error line. The
// " (and N more errors)" of the error's own text is left out. A file that cannot be read is named on
// standard error and the exit status is 2; it is 0 otherwise. -j files are parsed at once (default:
// the number of CPUs).
package main

import (
	"bufio"
	"flag"
	"fmt"
	"go/parser"
	"go/scanner"
	"go/token"
	"os"
	"runtime"
	"strings"
	"sync"
)

// escape writes each control character of s as an escape, as parse_check does.
func escape(s string) string {
	var b strings.Builder
	for i := 0; i < len(s); i++ {
		c := s[i]
		switch {
		case c >= 0x20 && c != 0x7f:
			b.WriteByte(c)
		case c == '\n':
			b.WriteString(`\n`)
		case c == '\r':
			b.WriteString(`\r`)
		case c == '\t':
			b.WriteString(`\t`)
		default:
			fmt.Fprintf(&b, `\x%02x`, c)
		}
	}
	return b.String()
}

// verdict parses one file and returns its output line, or an error when it cannot be read.
func verdict(path string) (string, error) {
	text, err := os.ReadFile(path)
	if err != nil {
		return "", err
	}
	fset := token.NewFileSet()
	_, err = parser.ParseFile(fset, path, text, 0)
	if err == nil {
		return "accept " + path, nil
	}
	list, ok := err.(scanner.ErrorList)
	if !ok || len(list) == 0 {
		return fmt.Sprintf("reject %s\t0:0: %s", path, escape(err.Error())), nil
	}
	first := list[0]
	// The error's own position went through the file's line directives; its offset did not.
	line, col := first.Pos.Line, first.Pos.Column
	var file *token.File
	fset.Iterate(func(f *token.File) bool { file = f; return false })
	if file != nil && first.Pos.Offset >= 0 && first.Pos.Offset <= file.Size() {
		p := file.PositionFor(file.Pos(first.Pos.Offset), false)
		line, col = p.Line, p.Column
	}
	return fmt.Sprintf("reject %s\t%d:%d: %s", path, line, col, escape(first.Msg)), nil
}

func main() {
	jobs := flag.Int("j", runtime.NumCPU(), "files parsed at once")
	flag.Parse()
	paths := flag.Args()
	if len(paths) == 0 {
		sc := bufio.NewScanner(os.Stdin)
		sc.Buffer(make([]byte, 64*1024), 1<<20)
		for sc.Scan() {
			if sc.Text() != "" {
				paths = append(paths, sc.Text())
			}
		}
	}
	if *jobs < 1 {
		*jobs = 1
	}

	results := make([]string, len(paths))
	failures := make([]error, len(paths))
	var wg sync.WaitGroup
	next := make(chan int)
	for w := 0; w < *jobs; w++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			for i := range next {
				results[i], failures[i] = verdict(paths[i])
			}
		}()
	}
	for i := range paths {
		next <- i
	}
	close(next)
	wg.Wait()

	out := bufio.NewWriter(os.Stdout)
	status := 0
	for i, r := range results {
		if failures[i] != nil {
			fmt.Fprintln(os.Stderr, failures[i])
			status = 2
			continue
		}
		fmt.Fprintln(out, r)
	}
	out.Flush()
	os.Exit(status)
}
