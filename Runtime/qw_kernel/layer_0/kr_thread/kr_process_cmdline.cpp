// Command-line splitting and quoting for child processes.
#include "kr_process.h"

#include <string.h>

namespace Flarewisp
{
	namespace
	{
		bool	IsSeparator(char c) { return c == ' ' || c == '\t'; }
		bool	IsQuote(char c) { return c == '"' || c == '\''; }

		// The first token becomes the program and each later one an argument; haveProgram carries
		// that state between calls.
		bool	EmitToken(const char *text, u32 length, bool &haveProgram, CString &outProgram, TArray<CString> &outArguments)
		{
			CString	token = CString::FromBuffer(text, length);
			if (length != 0 && token.Length() != length)
				return false;		// out of memory
			if (!haveProgram)
			{
				outProgram = token;
				haveProgram = true;
				return true;
			}
			return outArguments.PushBack(std::move(token)) != kInvalidIndex;
		}

		// One pass from left to right over one token: a value is copied as it
		// is and the scan goes on after the macro it replaced.
		bool	ReplaceMacros(const CString &token, TMemoryView<const Process::SMacro> macros, CString &out)
		{
			// out is emptied before token is read, so the two must be different strings.
			out = CString();
			const char	*s = token.Str();
			const u32	length = token.Length();
			u32			copied = 0;
			// The test is written as i + 1 < length because length - 1 would wrap for an empty
			// token.
			for (u32 i = 0; i + 1 < length; )
			{
				// An index equal to the count means that no macro matches here.
				u32	m = macros.Count();
				if (s[i] == '$' && s[i + 1] == '(')
				{
					for (m = 0; m < macros.Count(); ++m)
					{
						const CStringView	&name = macros[m].m_Name;
						// The name is compared from the '$' on, so it holds the whole macro. With
						// name "$(Dir)" and value "/a", the token "$(Dir)/x" becomes "/a/x". The
						// first match in the list wins.
						if (!name.Empty() && length - i >= name.Length() && memcmp(s + i, name.Data(), name.Length()) == 0)
							break;
					}
				}
				if (m == macros.Count())
				{
					++i;
					continue;
				}
				const CStringView	&value = macros[m].m_Value;
				if (!out.AppendN(s + copied, i - copied) ||
					(!value.Empty() && !out.AppendN(value.Data(), value.Length())))
					return false;
				// Going on behind the macro means that a value containing "$(" is not expanded
				// again.
				i += macros[m].m_Name.Length();
				copied = i;
			}
			// Matched names are never empty, so 0 here means that nothing was replaced.
			if (copied == 0)
			{
				out = token;
				return true;
			}
			return copied == length || out.AppendN(s + copied, length - copied);
		}
	}

	// Splits at spaces and tabs outside quotes, with single and double quotes alike: "my app" -a
	// 'b c' gives the program my app and the arguments -a and b c. A quote also ends an unquoted
	// token, so a"b" gives two tokens.
	bool	Process::SplitCommandLine(const CString &commandLine, CString &outProgram, TArray<CString> &outArguments)
	{
		outProgram.Clear();
		outArguments.Clear();
		const char	*s = commandLine.Data();
		const u32	n = commandLine.Length();
		bool		haveProgram = false;
		u32			i = 0;
		while (i < n)
		{
			while (i < n && IsSeparator(s[i]))
				++i;
			if (i >= n)
				break;
			if (IsQuote(s[i]))
			{
				const char	quote = s[i];
				const u32	start = i + 1;
				u32			j = start;
				while (j < n && s[j] != quote)
				{
					// An escaped quote does not close the token. The backslash itself stays in the
					// result, here and in unquoted tokens.
					if (s[j] == '\\' && j + 1 < n)
						++j;
					++j;
				}
				if (j >= n)
				{
					// Never closed: the token keeps its opening quote.
					if (!EmitToken(s + start - 1, n - start + 1, haveProgram, outProgram, outArguments))
						return false;
					break;
				}
				if (!EmitToken(s + start, j - start, haveProgram, outProgram, outArguments))
					return false;
				i = j + 1;
				continue;
			}
			const u32	start = i;
			while (i < n && !IsSeparator(s[i]) && !IsQuote(s[i]))
			{
				if (s[i] == '\\' && i + 1 < n)
					++i;
				++i;
			}
			if (!EmitToken(s + start, i - start, haveProgram, outProgram, outArguments))
				return false;
		}
		return true;
	}

	bool	Process::ExpandCommandLine(const CString &commandLine, TMemoryView<const SMacro> macros,
									   CString &outProgram, TArray<CString> &outArguments)
	{
		outProgram = CString();
		outArguments.Clear();
		CString				program;
		TArray<CString>		arguments;
		// Splitting comes before replacing, so a macro value with spaces or quotes stays within
		// one argument.
		if (!SplitCommandLine(commandLine, program, arguments) || program.Empty())
			return false;
		// A program that is only a macro with an empty value counts as a failure.
		if (!ReplaceMacros(program, macros, outProgram) || outProgram.Empty())
			return false;
		if (!outArguments.Resize(arguments.Count()))
			return false;
		for (u32 i = 0; i < arguments.Count(); ++i)
		{
			// On failure the outputs may already be partly filled, so they are only meaningful
			// after true.
			if (!ReplaceMacros(arguments[i], macros, outArguments[i]))
				return false;
		}
		return true;
	}

	// Adds double quotes only around text that contains a space: my file becomes "my file". Text
	// that already starts or ends with a double quote is returned unchanged.
	CString	Process::QuoteArgument(const CString &argument)
	{
		const char	*s = argument.Data();
		const u32	n = argument.Length();
		if (n == 0 || s[0] == '"' || s[n - 1] == '"')
			return argument;
		bool	hasSpace = false;
		for (u32 i = 0; i < n && !hasSpace; ++i)
			hasSpace = s[i] == ' ';
		if (!hasSpace)
			return argument;
		CString	quoted("\"");
		quoted.Append(s, n);
		quoted.Append("\"", 1);
		return quoted;
	}

	// Joins the program and arguments with single spaces, quoting each one separately.
	CString	Process::BuildCommandLine(const CString &program, const TArray<CString> &arguments)
	{
		CString	line = QuoteArgument(program);
		for (const CString &arg : arguments)
		{
			line.Append(" ", 1);
			line.AppendString(QuoteArgument(arg));
		}
		return line;
	}
}
