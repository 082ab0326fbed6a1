// The pass-through, set-life and script nodes.
//
// - CParticleNodePassThrough: input and output Value (auto); forwards its
//   input. With Portal set it presents itself as a wire portal ("Wire
//   Portal"); the compiled graph and the content hash are the same either way.
// - CParticleNodeSetLife: input Life (float), no output; sets the particle's
//   lifespan. InfiniteLifeCheck (default true) asks the compile for a kill of
//   infinite-life particles once the effect stops.
// - CParticleNodeScript: a text script (Expression, UTF-16, as typed) that
//   the front end compiles from PreparedScript(): the UTF-8 text with its
//   closed comments blanked to spaces (line breaks kept, so positions and
//   line numbers hold) and every line break folded to LF. Prepared on every
//   Build and whenever a different Expression is assigned through the object
//   system; loading alone does not prepare. Hash share: the bytes prepared
//   from the current Expression (the same as PreparedScript() once
//   prepared); a Build that changes the prepared text marks the hash dirty.
//
// Preparation is one linear pass whatever the text: an unterminated literal,
// a trailing backslash or an unclosed block comment ends the blanking and
// the rest stays as typed (the script compiler reports it).
#pragma once

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_fields.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleNodePassThrough : public HBO::TBaseObjectConstructor<CParticleNodePassThrough>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodePassThrough);
	public:
		CStringUnicode	Title() const override { return StaticTitle(m_Portal); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(m_Portal); }

		static TRefPtr<CParticleNodePassThrough>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle(bool portal);
		static CStringUnicode	StaticDocumentation(bool portal);

		bool			m_Portal = false;
	};

	class CParticleNodeSetLife : public HBO::TBaseObjectConstructor<CParticleNodeSetLife>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeSetLife);
	public:
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeSetLife>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		bool			m_InfiniteLifeCheck = true;
	};

	class CParticleNodeScript : public HBO::TBaseObjectConstructor<CParticleNodeScript>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeScript);
	public:
		void			HashSpecificData(CMD5 &md5) override;
		bool			Build() override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeScript>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		// The text the front end compiles (empty until first prepared).
		const CString	&PreparedScript() const { return m_PreparedScript; }
		// The preparation itself, on any UTF-8 text (in place).
		static void		PrepareScriptText(CString &text);

		// Prepares the text again; a changed text marks the hash dirty.
		bool			_PrepareScript();
		bool			_OnExpressionModified(const void *previous);

		CStringUnicode	m_Expression;

	private:
		CString			m_PreparedScript;
	};

	typedef TRefPtr<CParticleNodePassThrough>	PParticleNodePassThrough;
	typedef TRefPtr<CParticleNodeSetLife>		PParticleNodeSetLife;
	typedef TRefPtr<CParticleNodeScript>		PParticleNodeScript;
}
