// The annotation and debug-check nodes: class definitions, the annotation's
// scale arithmetic and keywords, the debug check's titles, hash share and
// message identifier.
#include "ps_nodegraph_annotation.h"
#include "nodegraph_core_create.h"
#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"
#include "cp_message_stream.h"

#include <math.h>

namespace Flarewisp
{
	using namespace Nodegraph;

	namespace
	{
		// Sizes come from files: a product beyond the int range saturates
		// instead of converting out of range.
		s32		RoundToInt(float v)
		{
			// Halves round up: 2.5 becomes 3 and -2.5 becomes -2.
			const float	r = floorf(v + 0.5f);
			// The upper bound is 2 to the power 31, because the largest int has no exact float;
			// every float below it converts without overflow.
			return r >= 2147483648.0f ? 0x7FFFFFFF : r <= -2147483648.0f ? s32(0x80000000) : s32(r);
		}

	}

	//----------------------------------------------------------------------------
	// Annotation

	HBO::CClassDefinition	*CParticleNodeAnnotation::BuildClassDefinition(CParticleNodeAnnotation *p)
	{
		typedef CParticleNodeAnnotation	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeAnnotation");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Appearance")
			.AddField("Scale", p->m_Scale, HBO::FieldProp_Default<s32>(0) | HBO::FieldProp_MinMax<s32>(-4, 4) | HBO::FieldProp_Semantic(24) |
					  HBO::FieldProp_Description("Annotation relative scale"))
			.AddField("PostItType", p->m_PostItType,
					  Nodegraph::EnumFieldDesc<u32>(PostIt_Yellow, { { "Yellow", PostIt_Yellow }, { "Red", PostIt_Red }, { "Green", PostIt_Green }, { "Blue", PostIt_Blue },
													 { "Orange", PostIt_Orange }, { "Custom", PostIt_Custom } }) |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_PostItTypeState>) |
					  HBO::FieldProp_Description("Post-it color type. 'Custom' allows you to specify a custom color"))
			.AddField("Color", p->m_Color, HBO::FieldProp_Default<CFloat4>(CFloat4(1.0f)) | HBO::FieldProp_Semantic(17) |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_ColorState>) | HBO::FieldProp_Description("Custom background color"))
			.AddField("Sticky", p->m_Sticky, HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_StickyState>) |
					  HBO::FieldProp_Description("When enabled, moving the annotation node will also move all nodes contained inside the annotation body"))
			.AddField("PostIt", p->m_PostIt, HBO::FieldProp_Default<bool>(false) |
					  HBO::FieldProp_Description("When enabled, changes the display style to a \"post-it\" preset."))
			.SetCategory("Internal")
			.AddField("SelfSize", p->m_SelfSize, HBO::FieldProp_Default<CInt2>(CInt2(100)));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeAnnotation)

	float	CParticleNodeAnnotation::ScaleFactor() const
	{
		// Two steps of scale double the size: 1 gives about 1.41, 2 gives 2 and -4 gives 0.25.
		const float	factor = exp2f(float(m_Scale) * 0.5f);
		// The factor is limited here as well as in the field's range: a scale of 6 would give 8
		// and is held at 4. It also stays above zero, which SetDisplaySize needs for its division.
		return factor < 0.25f ? 0.25f : factor > 4.0f ? 4.0f : factor;
	}

	CInt2	CParticleNodeAnnotation::DisplaySize() const
	{
		const float	factor = ScaleFactor();
		CInt2	size;
		for (u32 i = 0; i < 2; ++i)
		{
			// A stored side of 100 at scale 1 gives 141.4, shown as 141.
			const s32	c = RoundToInt(float(m_SelfSize[i]) * factor);
			// A zero or negative stored side still shows as one unit.
			size[i] = c < 1 ? 1 : c;
		}
		return size;
	}

	bool	CParticleNodeAnnotation::SetDisplaySize(const CInt2 &size)
	{
		// Looked up on the first call and kept, since the index belongs to the class and not to
		// the node.
		static const u32	s_SelfSizeIndex = FindFieldIndex("SelfSize");
		const float	factor = ScaleFactor();
		CInt2	stored;
		// The inverse of DisplaySize, up to rounding: at factor 2 a requested 301 is stored as 151
		// and then shown as 302.
		for (u32 i = 0; i < 2; ++i)
			stored[i] = RoundToInt(float(size[i]) / factor);
		// Compared after rounding, in stored units. At factor 4 a request for 401 over a stored
		// 100 gives 100.25, rounds to 100 and counts as no change.
		if (stored[0] == m_SelfSize[0] && stored[1] == m_SelfSize[1])
			return false;
		SetField(s_SelfSizeIndex, &stored);
		return true;
	}

	CParticleNode::SKeywords	CParticleNodeAnnotation::Keywords() const
	{
		bool	anyText = false;
		// Stops at the first entry with text; entries that are all empty count as no description.
		for (u32 i = 0; i < m_Description.Count() && !anyText; ++i)
			anyText = !m_Description[i].m_Text.Empty();
		if (!anyText)
			return StaticKeywords();
		// The written text is added to the fixed word, so the annotation can be found by what it
		// says. Empty entries among the others add just a space.
		SKeywords	keywords;
		keywords.m_String = CString("annotation");
		for (u32 i = 0; i < m_Description.Count(); ++i)
		{
			keywords.m_String.AppendCStr(" ");
			keywords.m_String.AppendString(m_Description[i].m_Text.ToUTF8());
		}
		// Taken after the last append, since the length has to cover the whole string.
		keywords.m_Length = keywords.m_String.Length();
		return keywords;
	}

	CStringUnicode	CParticleNodeAnnotation::StaticTitle() { return FromWide(L"Annotation"); }
	CStringUnicode	CParticleNodeAnnotation::StaticDocumentation()
	{
		return FromWide(L"Allows to comment regions of the graph and visually tidy them up.\n"
						L"Available in two flavors: **Regular annotations**, and **post-its**");
	}
	CParticleNode::SKeywords	CParticleNodeAnnotation::StaticKeywords() { return ConstantKeywords("annotation"); }

	TRefPtr<CParticleNodeAnnotation>	CParticleNodeAnnotation::CreateInGraph(CParticleNodeGraph *graph)
	{
		return CreateCoreNode<CParticleNodeAnnotation>(graph, {}, {});
	}

	//----------------------------------------------------------------------------
	// Debug check

	HBO::CClassDefinition	*CParticleNodeDebugCheck::BuildClassDefinition(CParticleNodeDebugCheck *p)
	{
		typedef CParticleNodeDebugCheck	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeDebugCheck");
		if (def == nullptr)
			return nullptr;
		// Shared by the three fields below, so a change to the type, the message or the identifier
		// reports the node as modified.
		const HBO::SFieldProperties	notify = HBO::FieldProp_OnModified(&C::_OnCheckFieldModified);
		def->SetCategory("General")
			.AddField("Type", p->m_Type,
					  Nodegraph::EnumFieldDesc<IParticleScene::EDebugCheck>(IParticleScene::DebugCheck_Warning,
															{ { "Info", IParticleScene::DebugCheck_Info }, { "Warning", IParticleScene::DebugCheck_Warning },
															  { "Error", IParticleScene::DebugCheck_Error }, { "Assert", IParticleScene::DebugCheck_Assert } }) |
					  notify |
					  HBO::FieldProp_Description("Level of the check.\n"
												 "When the condition is known at compile-time: 'Info', 'Warning' and 'Error' emit a build info, warning or error (failing the build) "
												 "when it is true; 'Assert' emits an error and fails the build when it is not true.\n"
												 "At runtime: 'Error' and 'Assert' pause the simulation in the editor and select the offending particles, "
												 "'Info' and 'Warning' show a warning in the editor viewport."))
			.AddField("Message", p->m_Message, HBO::FieldProp_Semantic(26) | notify | HBO::FieldProp_Description("Message to display in the build report"))
			.AddField("CustomMessageID", p->m_CustomMessageID, HBO::FieldProp_Default<u32>(0u) | notify |
					  HBO::FieldProp_Description("Replaces the default message ID of the diagnostic, so bake configurations can re-level or silence it (0 keeps the default).\n"
												 "Accepted ranges: Info 2000-2999, Warning 1000-1999, Error and Assert 1-999; "
												 "2900-2999, 1900-1999 and 900-999 are reserved for your own messages."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeDebugCheck)

	bool	CParticleNodeDebugCheck::_OnCheckFieldModified()
	{
		_NotifyModified();
		return true;
	}

	void	CParticleNodeDebugCheck::HashSpecificData(CMD5 &md5)
	{
		// The base class's share goes first. The digest depends on the order of updates, so moving
		// this call would change the hash of every check.
		CParticleNode::HashSpecificData(md5);
		const u32	type = u32(m_Type);
		// The type is split by shifts, lowest byte first, so these four bytes do not depend on the
		// machine's byte order: type 2 gives 2, 0, 0, 0.
		const u8	bytes[4] = { u8(type), u8(type >> 8), u8(type >> 16), u8(type >> 24) };
		md5.Update(bytes, 4);
		// The length counts characters of two bytes each, hence the doubling. An empty message
		// adds nothing to the hash.
		if (m_Message.Length() != 0)
			md5.Update(m_Message.Data(), m_Message.Length() * 2);
	}

	namespace
	{
		// One row per check level, with the title and keywords shown for it and the message
		// identifiers it accepts, both ends included.
		struct SCheckLevel
		{
			const wchar_t	*m_Title;
			const char		*m_Keywords;
			u32				m_FirstID;
			u32				m_LastID;
		};
		// Indexed directly by the node's type, so the rows must stay in the order of the enum's
		// values. The ranges repeat those in the CustomMessageID description and have to change
		// along with it.
		const SCheckLevel	kCheckLevels[] =
		{
			{ L"Info", "debug check info", 2000, 2999 },
			{ L"Warning", "debug check warning", 1000, 1999 },
			{ L"Error", "debug check error", 1, 999 },
			{ L"Assert", "debug check assert", 1, 999 },
		};
		// Type is read from files: anything outside the table has no level.
		const SCheckLevel	*CheckLevel(u32 type) { return type < QW_ARRAY_COUNT(kCheckLevels) ? &kCheckLevels[type] : nullptr; }
	}

	CStringUnicode	CParticleNodeDebugCheck::StaticTitle(u32 type)
	{
		const SCheckLevel	*level = CheckLevel(type);
		// A type outside the table still gets a title, so a node with a bad value from a file can
		// be shown.
		return FromWide(level != nullptr ? level->m_Title : L"DebugCheck");
	}

	CParticleNode::SKeywords	CParticleNodeDebugCheck::StaticKeywords(u32 type)
	{
		const SCheckLevel	*level = CheckLevel(type);
		// The fallback lists the words of all four levels, so a node without a valid level matches
		// a search for any of them.
		return ConstantKeywords(level != nullptr ? level->m_Keywords : "debug check info warning assert error");
	}

	CStringUnicode	CParticleNodeDebugCheck::StaticDocumentation()
	{
		return FromWide(L"Allows to perform a runtime check and either break the simulation in-editor when a condition isn't met, or show a runtime warning in the editor viewport.\n"
						L"When the condition can be evaluated at compile-time, will emit a compile-time diagnostic instead of a runtime one.");
	}

	u32		CParticleNodeDebugCheck::AcceptedMessageID(CCompilerMessageStream *messages) const
	{
		const u32	id = m_CustomMessageID;
		// 0 is the field's default and asks for no replacement, so it passes without a warning.
		if (id == 0)
			return 0;
		const SCheckLevel	*level = CheckLevel(m_Type);
		// A warning accepts 1000 to 1999: 1500 is returned as it is, while 2500 is refused.
		if (level != nullptr && id >= level->m_FirstID && id <= level->m_LastID)
			return id;
		// The stream is optional; without one a refused identifier is dropped silently and the
		// result is the same.
		if (messages != nullptr)
		{
			if (level != nullptr)
				messages->Warning(0, "Debug check: custom message ID %u is outside the range %u-%u of its level, the default ID is used", id, level->m_FirstID, level->m_LastID);
			else
				messages->Warning(0, "Debug check: custom message ID %u is ignored, the check has no valid level", id);
		}
		// The caller cannot tell a refused identifier from an unset one: both give 0, which stands
		// for the default.
		return 0;
	}

	TRefPtr<CParticleNodeDebugCheck>	CParticleNodeDebugCheck::CreateInGraph(CParticleNodeGraph *graph, IParticleScene::EDebugCheck type)
	{
		// The type is captured by value and written by the callback through SetField, the same
		// route as other field changes.
		return CreateCoreNode<CParticleNodeDebugCheck>(graph, { { "Condition", DataType_Bool } }, {}, [type](CParticleNodeDebugCheck &node)
		{
			static const u32	s_TypeIndex = FindFieldIndex("Type");
			// SetField takes an address, so the enum value is first copied into a 32-bit local.
			const s32	value = s32(type);
			node.SetField(s_TypeIndex, &value);
		});
	}
}
