// The script node: its class definition, the preparation of its text and
// its hash share.
#include "ps_nodegraph_simple_nodes.h"
#include "nodegraph_core_create.h"

#include "hbo_class_definition.h"
#include "kr_text_match.h"

#include <string.h>

namespace Flarewisp
{
	using namespace Nodegraph;

	HBO::CClassDefinition	*CParticleNodeScript::BuildClassDefinition(CParticleNodeScript *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeScript>("CParticleNodeScript");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Internal")
			.AddField("Expression", p->m_Expression, HBO::FieldProp_Semantic(26) | HBO::FieldProp_OnChanged(&CParticleNodeScript::_OnExpressionModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeScript)

	namespace
	{
		// Blanks the closed comments of `text` (NUL-terminated). Unlike the
		// kernel's StripComments, an unclosed block comment is kept as typed:
		// the script compiler then sees and reports it. Each character is
		// visited once by the scanners, so the pass is linear.
		void	BlankClosedComments(char *text)
		{
			char	*p = text;
			while (*p != '\0')
			{
				bool	valid;
				p += Strings::FindCommentStart(p, valid);
				if (!valid || *p == '\0')
					return;
				const u32	length = Strings::CommentLength(p, valid);
				if (!valid || length == 0)
					return;
				for (u32 i = 0; i < length; ++i)
				{
					if (p[i] != '\r' && p[i] != '\n')
						p[i] = ' ';
				}
				p += length;
			}
		}

		// Line breaks to LF: every CR LF, then every LF CR of that result, then
		// every CR left. The last two steps fuse into one scan (the second only
		// maps single characters). Texts without CR are left untouched. Returns
		// the new length.
		u32		FoldLineBreaks(char *text, u32 length)
		{
			const char	*firstCR = static_cast<const char*>(memchr(text, '\r', length));
			if (firstCR == nullptr)
				return length;
			u32	out = u32(firstCR - text);
			for (u32 i = out; i < length; )
			{
				if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n')
				{
					text[out++] = '\n';
					i += 2;
				}
				else
					text[out++] = text[i++];
			}
			length = out;
			out = 0;
			for (u32 i = 0; i < length; )
			{
				const char	c = text[i++];
				if (c == '\n' && i < length && text[i] == '\r')
					++i;
				text[out++] = c == '\r' ? '\n' : c;
			}
			return out;
		}
	}

	void	CParticleNodeScript::PrepareScriptText(CString &text)
	{
		const CStringView	view = text.RawViewForWriting();
		char	*data = const_cast<char*>(view.Data());
		if (data == nullptr)
			return;
		BlankClosedComments(data);
		const u32	length = FoldLineBreaks(data, view.Length());
		data[length] = '\0';
		// Set directly: a NUL the script holds must not cut it short.
		text.Container()->SetLength(length);
	}

	namespace
	{
		bool	SameBytes(const CString &a, const CString &b)
		{
			return a.Length() == b.Length() && (a.Length() == 0 || memcmp(a.Data(), b.Data(), a.Length()) == 0);
		}

		CString	Prepared(const CStringUnicode &expression)
		{
			CString	text = expression.ToUTF8();
			CParticleNodeScript::PrepareScriptText(text);
			return text;
		}
	}

	bool	CParticleNodeScript::_PrepareScript()
	{
		// The expression is a public member that code may set without the
		// field setter: a text that changed marks the hash, which covers it.
		CString	text = Prepared(m_Expression);
		if (!SameBytes(text, m_PreparedScript))
		{
			m_PreparedScript = text;
			MarkHashDirtyIFN();
		}
		return true;
	}

	bool	CParticleNodeScript::_OnExpressionModified(const void *previous)
	{
		const CStringUnicode	*old = static_cast<const CStringUnicode*>(previous);
		if (old != nullptr && *old == m_Expression)
			return true;
		_PrepareScript();
		_NotifyModified();
		return true;
	}

	bool	CParticleNodeScript::Build()
	{
		_PrepareScript();
		return CParticleNode::Build();
	}

	void	CParticleNodeScript::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// The text the front end compiles now, even when the expression was
		// set directly since the last preparation; prepared apart, so that
		// reading a hash writes nothing but the hash.
		const CString	text = Prepared(m_Expression);
		if (text.Length() != 0)
			md5.Update(text.Data(), text.Length());
	}

	CStringUnicode	CParticleNodeScript::StaticTitle() { return FromWide(L"Script"); }
	CStringUnicode	CParticleNodeScript::StaticDocumentation()
	{
		return FromWide(L"The script node allows you to use text scripts to write expressions instead of various math nodes.\n"
						L"Not all operations can be done within scripts (such as pulsing events or querying/inserting into spatial layers).\n"
						L"You can expose any number of input and output pins to the script node, to manipulate them inside the script.\n"
						L"See the **Scripting reference** page of the online documentation for more details.");
	}
	CParticleNode::SKeywords	CParticleNodeScript::StaticKeywords() { return ConstantKeywords("script"); }

	TRefPtr<CParticleNodeScript>	CParticleNodeScript::CreateInGraph(CParticleNodeGraph *graph)
	{
		return CreateCoreNode<CParticleNodeScript>(graph, {}, {});
	}
}
