// The editor's annotation and debug-check nodes.
//
// - CParticleNodeAnnotation: a comment over a region of the graph (its text
//   is the base node's Description), drawn as a framed box or a post-it. No
//   pins, no part in the compile, no exec stage or rate (both hidden). None
//   of its fields marks the hash dirty. Field states: PostItType only for a
//   post-it, Color unless a post-it of a preset colour, Sticky only for a
//   regular annotation. Scale is a size exponent: ScaleFactor() =
//   2^(Scale / 2), clamped to 0.25-4 whatever the stored value.
// - CParticleNodeDebugCheck: checks its bool Condition input at build time
//   (a diagnostic of level Type when the condition is constant) or at run
//   time. Hash share: Type (4 bytes), then Message's UTF-16 units;
//   CustomMessageID does not enter it.
#pragma once

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_fields.h"
#include "ps_particle_scene.h"

namespace Flarewisp
{
	class CParticleNodeGraph;
	class CCompilerMessageStream;

	class CParticleNodeAnnotation : public HBO::TBaseObjectConstructor<CParticleNodeAnnotation>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeAnnotation);
	public:
		enum EPostItType : u32 { PostIt_Yellow = 0, PostIt_Red, PostIt_Green, PostIt_Blue, PostIt_Orange, PostIt_Custom };

		u32				_ExecStageState() const override { return Nodegraph::FieldState_Hidden; }
		u32				_ExecFrequencyState() const override { return Nodegraph::FieldState_Hidden; }
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		// "annotation", then " " and each Description entry (UTF-8) unless all
		// entries are empty.
		SKeywords		Keywords() const override;

		static TRefPtr<CParticleNodeAnnotation>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		float			ScaleFactor() const;
		// SelfSize at ScaleFactor, rounded, each component at least 1.
		CInt2			DisplaySize() const;
		// Stores size / ScaleFactor (rounded) through the field setter; false
		// when that is the stored SelfSize already.
		bool			SetDisplaySize(const CInt2 &size);

		u32				_PostItTypeState() const { return m_PostIt ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }
		u32				_ColorState() const { return m_PostIt && m_PostItType != PostIt_Custom ? Nodegraph::FieldState_Hidden : Nodegraph::FieldState_Shown; }
		u32				_StickyState() const { return m_PostIt ? Nodegraph::FieldState_Hidden : Nodegraph::FieldState_Shown; }

		s32				m_Scale = 0;
		u32				m_PostItType = PostIt_Yellow;
		CFloat4			m_Color = CFloat4(1.0f);
		bool			m_Sticky = true;
		bool			m_PostIt = false;
		CInt2			m_SelfSize = CInt2(100);

	private:
		template<u32 (CParticleNodeAnnotation::*_State)() const>
		bool			_IsIgnored() { return (this->*_State)() != Nodegraph::FieldState_Shown; }
	};

	class CParticleNodeDebugCheck : public HBO::TBaseObjectConstructor<CParticleNodeDebugCheck>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeDebugCheck);
	public:
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(m_Type); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(m_Type); }

		static TRefPtr<CParticleNodeDebugCheck>	CreateInGraph(CParticleNodeGraph *graph, IParticleScene::EDebugCheck type);
		// "Info", "Warning", "Error", "Assert"; "DebugCheck" for a stored value
		// outside 0-3.
		static CStringUnicode	StaticTitle(u32 type);
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords(u32 type);

		// The identifier the check's diagnostic carries: CustomMessageID when it
		// lies in its level's range (Info 2000-2999, Warning 1000-1999, Error and
		// Assert 1-999), else 0, the level's default, with a warning in
		// `messages` for a refused non-zero one.
		u32				AcceptedMessageID(CCompilerMessageStream *messages) const;

		bool			_OnCheckFieldModified();

		IParticleScene::EDebugCheck	m_Type = IParticleScene::DebugCheck_Warning;
		CStringUnicode	m_Message;
		u32				m_CustomMessageID = 0;
	};

	typedef TRefPtr<CParticleNodeAnnotation>	PParticleNodeAnnotation;
	typedef TRefPtr<CParticleNodeDebugCheck>	PParticleNodeDebugCheck;
}
