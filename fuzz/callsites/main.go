// callsites prints, for each Go file named on the command line, the translation message calls
// the Go standard library's own parser finds in it: "path<TAB>line<TAB>key" for each call of T,
// _, i18n.T or i18n._ whose first argument is a string literal, the line being the callee's with
// line directives applied. A file that does not parse gives "ERROR<TAB>path". It is the oracle
// for the line numbers in tools/diff_fuzz.py --lines.
package main

import (
	"bufio"
	"fmt"
	"go/ast"
	"go/parser"
	"go/token"
	"os"
	"strings"
)

func callee(e ast.Expr) string {
	switch f := e.(type) {
	case *ast.Ident:
		return f.Name
	case *ast.SelectorExpr:
		if x, ok := f.X.(*ast.Ident); ok {
			return x.Name + "." + f.Sel.Name
		}
	}
	return ""
}

func main() {
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	for _, path := range os.Args[1:] {
		fset := token.NewFileSet()
		file, err := parser.ParseFile(fset, path, nil, parser.SkipObjectResolution)
		if err != nil {
			fmt.Fprintf(out, "ERROR\t%s\n", path)
			continue
		}
		ast.Inspect(file, func(n ast.Node) bool {
			call, ok := n.(*ast.CallExpr)
			if !ok || len(call.Args) == 0 {
				return true
			}
			switch callee(call.Fun) {
			case "T", "_", "i18n.T", "i18n._":
			default:
				return true
			}
			lit, ok := call.Args[0].(*ast.BasicLit)
			if !ok || lit.Kind != token.STRING || len(lit.Value) < 2 {
				return true
			}
			key := lit.Value[1 : len(lit.Value)-1]
			if lit.Value[0] == '`' {
				key = strings.ReplaceAll(key, "\r", "")
			}
			if key != "" {
				fmt.Fprintf(out, "%s\t%d\t%q\n", path, fset.Position(call.Pos()).Line, key)
			}
			return true
		})
	}
}
