// Command-line splitting and quoting for child processes.
#include "kr_process.h"

namespace Flarewisp
{
	namespace
	{
		bool	IsSeparator(char c) { return c == ' ' || c == '\t'; }
		bool	IsQuote(char c) { return c == '"' || c == '\''; }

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
	}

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
