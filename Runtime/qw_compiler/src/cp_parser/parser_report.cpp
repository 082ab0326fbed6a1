// Cursor moves, source excerpts and the parser's message helpers.
#include "parser_internal.h"

#include "cp_ast_nodes_basic.h"

#include "kr_string_format.h"

#include <cstdio>

namespace Flarewisp
{
	using namespace CompilerParserImpl;

	// Moves at most n bytes and stops at m_End, so a large n is clamped. Lines are counted on
	// '\n', which makes "\r\n" one line.
	void	SCompilerParseCursor::Advance(u32 n)
	{
		for (; n != 0 && m_Position < m_End; --n)
		{
			if (*m_Position++ == '\n')
			{
				++m_Line;
				m_LineStart = m_Position;
			}
		}
	}

	void	CCompilerParser::SkipWhitespace(SCompilerParseCursor &cursor)
	{
		while (IsBlankByte(cursor.Peek()))
			cursor.Advance();
	}

	// The cursor must already be past the opening quote. It stops on the closing quote without
	// reading it, or at the end of the text, and the caller tells the two apart with AtEnd(). A
	// backslash takes the next byte with it, so \" does not end the literal.
	void	CCompilerParser::SkipStringLiteral(SCompilerParseCursor &cursor)
	{
		while (!cursor.AtEnd() && cursor.Peek() != '"')
		{
			if (cursor.Peek() == '\\')
			{
				const char	a = cursor.Peek(1);
				const char	b = cursor.Peek(2);
				// An escaped line break of either order counts one line.
				if ((a == '\r' && b == '\n') || (a == '\n' && b == '\r'))
				{
					// Moved by hand because Advance() would set m_LineStart right after the '\n',
					// which for "\n\r" lies between the two break bytes.
					cursor.m_Position += 3;
					++cursor.m_Line;
					cursor.m_LineStart = cursor.m_Position;
					continue;
				}
				cursor.Advance(2);
				continue;
			}
			cursor.Advance();
		}
	}

	// Expects the cursor just after the name: at offset 10, a name of 4 bytes starts at 6. The
	// subtraction is unsigned, so a name longer than the offset is pinned to 0 instead of
	// wrapping.
	void	CCompilerParser::MakeLocation(SCompilerLocation &outLocation, CStringView name, const SCompilerParseCursor &cursor)
	{
		const u32	length = name.Length();
		const u32	offset = cursor.Offset();
		outLocation = SCompilerLocation::TextForm(offset >= length ? offset - length : 0, cursor.m_Line, length);
	}

	CCompilerASTNode	*CCompilerParser::CreateIntConstant(CCompilerASTContext *context, const SCompilerLocation &location, s32 value)
	{
		return IntConstant(context, location, value);
	}

	CCompilerASTNode	*CompilerParserImpl::IntConstant(CCompilerASTContext *context, const SCompilerLocation &location, s32 value)
	{
		if (context == nullptr)
			return nullptr;
		const s32	lanes[4] = { value, value, value, value };
		CCompilerASTNode	*node = CCompilerASTNodeConstant<s32>::Create(context, location, context->ScriptTypeOf(BaseType_Int), 1, lanes);
		if (node != nullptr)
			node->SetFrequency(Compiler::Frequency_Constant);
		return node;
	}

	CCompilerASTNode	*CompilerParserImpl::FloatConstant(CCompilerASTContext *context, const SCompilerLocation &location, float value)
	{
		if (context == nullptr)
			return nullptr;
		const float	lanes[4] = { value, value, value, value };
		CCompilerASTNode	*node = CCompilerASTNodeConstant<float>::Create(context, location, context->ScriptTypeOf(BaseType_Float), 1, lanes);
		if (node != nullptr)
			node->SetFrequency(Compiler::Frequency_Constant);
		return node;
	}

	//----------------------------------------------------------------------------
	// Excerpts

	CString	CCompilerParser::Excerpt(const SCompilerParseCursor &cursor)
	{
		// Shows at most 24 bytes around the cursor with a caret line below. With 20 bytes of line
		// before the cursor, the text starts 12 bytes back and is led by "...", so the caret
		// column is 3 + 12 = 15 if no blanks were merged.
		const char	*S = cursor.m_TextStart;
		const char	*E = cursor.m_End;
		const char	*P = cursor.m_Position < E ? cursor.m_Position : E;
		const char	*Ls = cursor.m_LineStart != nullptr && cursor.m_LineStart <= P ? cursor.m_LineStart : S;
		const char	*start;
		bool		ellipsis = false;
		if (P - Ls >= 12)
		{
			start = P - 12;
			ellipsis = true;
		}
		else
		{
			// At the end of the text the byte before is tested, so a text that ends in a line
			// break also takes the line-break path.
			const char	*at = P < E ? P : (P > S ? P - 1 : P);
			const char	c = at < E ? *at : 0;
			if (c != '\n' && c != '\r')
				start = Ls;
			else
			{
				// At a line break: show the end of the last line that has text.
				const char	*q = P;
				while (q > S && (q[-1] == '\n' || q[-1] == '\r'))
					--q;
				if (q == S)
					start = S;
				else
				{
					const char	*last = q - 1;
					const char	*brk = last;
					while (brk > S && *brk != '\n' && *brk != '\r')
						--brk;
					const char	*back = last - S >= 12 ? last - 12 : S;
					start = brk > back ? brk : back;
				}
			}
		}

		CString	text("\n    here: \"");
		u32		column = ellipsis ? 3 : 0;
		if (ellipsis)
			text += "...";
		char	buffer[32];
		u32		written = 0;
		s32		caret = -1;
		const char	*p = start;
		while (written < 24 && p < E)
		{
			if (IsBlankByte(*p))
			{
				const char	*runStart = p;
				// A run of blanks shrinks to one space. The caret therefore counts written bytes,
				// not source bytes, and a cursor inside the run is put on that space.
				while (p < E && IsBlankByte(*p))
					++p;
				if (caret < 0 && P >= runStart && P < p)
					caret = s32(column + written);
				buffer[written++] = ' ';
				continue;
			}
			if (p == P)
				caret = s32(column + written);
			buffer[written++] = *p++;
		}
		if (caret < 0)
			caret = s32(column + written);
		text += CStringView(buffer, written);
		if (written == 24)
			text += "...";
		text += "\"\n";
		// The caret line: "    here: \"" is 11 columns wide.
		const u32	spaces = 11 + u32(caret);
		for (u32 i = 0; i < spaces; ++i)
			text += " ";
		text += "^";
		return text;
	}

	// Messages are dropped without a context or once m_Stopped is set. severityClass is 2 from
	// Error(), 1 from Warning() and 0 from Info(). The cursor supplies the excerpt and may point
	// elsewhere than location.
	void	CCompilerParser::Report(s32 severityClass, u32 code, const SCompilerParseCursor &cursor, const SCompilerLocation &location, const char *text)
	{
		if (m_Context == nullptr || m_Stopped != 0)
			return;
		CString	message(text);
		message += Excerpt(cursor);
		m_Context->AddMessage(code, m_Context->LevelFor(code, severityClass), location, message);
	}

	void	CCompilerParser::_ReportV(s32 severityClass, u32 code, const SCompilerParseCursor &cursor, const char *format, va_list args)
	{
		if (m_Context == nullptr || m_Stopped != 0)
			return;
		char	buffer[kMessageBufferSize];
		vsnprintf(buffer, sizeof(buffer), format, args);
		Report(severityClass, code, cursor, CursorLocation(cursor, 1), buffer);
	}

	void	CCompilerParser::Error(u32 code, const SCompilerParseCursor &cursor, const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		_ReportV(2, code, cursor, format, args);
		va_end(args);
	}

	void	CCompilerParser::Warning(u32 code, const SCompilerParseCursor &cursor, const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		_ReportV(1, code, cursor, format, args);
		va_end(args);
	}

	void	CCompilerParser::Info(u32 code, const SCompilerParseCursor &cursor, const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		_ReportV(0, code, cursor, format, args);
		va_end(args);
	}

	void	CCompilerParser::_ErrorAt(u32 code, const SCompilerLocation &location, const char *format, ...)
	{
		if (m_Context == nullptr || m_Stopped != 0)
			return;
		char	buffer[kMessageBufferSize];
		va_list	args;
		va_start(args, format);
		vsnprintf(buffer, sizeof(buffer), format, args);
		va_end(args);
		// Passed through "%s" because the finished text can hold script bytes such as '%', which
		// must not be read as a format again.
		m_Context->ErrorCodeAt(code, location, "%s", buffer);
	}

	u32		CCompilerParser::_MessageCount() const { return m_Context != nullptr ? m_Context->Count() : 0; }

	void	CCompilerParser::_ReportNesting(const SCompilerParseCursor &cursor, u32 limit)
	{
		// The error goes first, since Report() drops messages once m_Stopped is 1.
		Error(160, cursor, "nesting too deep (more than %d levels)", s32(limit));
		m_Stopped = 1;
	}

	bool	CCompilerParser::_EnterNesting(const SCompilerParseCursor &cursor, u32 levels)
	{
		if (m_Stopped != 0)
			return false;
		if (m_Nesting + levels > kMaxNesting)
		{
			_ReportNesting(cursor, kMaxNesting);
			return false;
		}
		// However small the thread's stack, a parse never exhausts it.
		const ureg	here = ureg(__builtin_frame_address(0));
		// Assumes a stack that grows downward, so the used size is m_StackBase - here. A zero
		// m_StackBase turns the check off.
		if (m_StackBase != 0 && here < m_StackBase && m_StackBase - here > kStackBudget)
		{
			_ReportNesting(cursor, m_Nesting);
			return false;
		}
		m_Nesting += levels;
		return true;
	}

	//----------------------------------------------------------------------------

	CString	CCompilerParser::StripComments(CStringView text)
	{
		// Comments vanish, but a line break inside one leaves a '\n', so line numbers in the
		// result still match the source.
		const char	*p = text.Data();
		const char	*e = p + text.Length();
		TArray<char>	out;
		// No input byte yields more than one output byte, so this reservation covers the PushBack
		// calls below.
		if (!out.Reserve(u64(text.Length()) + 1))
			return CString();
		while (p < e)
		{
			const char	c = *p;
			if (c == '/' && p + 1 < e && p[1] == '/')
			{
				while (p < e && *p != '\n' && *p != '\r')
					++p;
				continue;
			}
			if (c == '/' && p + 1 < e && p[1] == '*')
			{
				p += 2;
				while (p < e && !(*p == '*' && p + 1 < e && p[1] == '/'))
				{
					if (*p == '\n' || *p == '\r')
					{
						// Two different break bytes make one break, two equal ones make two:
						// "\r\n\n" becomes "\n\n".
						const bool	pair = p + 1 < e && (p[1] == '\n' || p[1] == '\r') && p[1] != *p;
						out.PushBack('\n');
						p += pair ? 2 : 1;
						continue;
					}
					++p;
				}
				p = p < e ? p + 2 : e;
				continue;
			}
			if (c == '\r' || c == '\n')
			{
				const bool	pair = p + 1 < e && (p[1] == '\n' || p[1] == '\r') && p[1] != c;
				out.PushBack('\n');
				p += pair ? 2 : 1;
				continue;
			}
			out.PushBack(c);
			++p;
		}
		return CString(CStringView(out.Data(), out.Count()));
	}
}
