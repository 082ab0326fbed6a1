// The template export node's behaviour: its accessors, value range, pins per
// direction, content hash, titles and keywords, and its creation in a graph.
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_fields.h"

#include "hbo_context.h"

#include <limits>
#include <string.h>

namespace Flarewisp
{
	// Gives the template export node its behaviour: what kind of export it is, the value range and
	// display name it derives, its pins, its content hash and its texts. Field edits arrive
	// through the change callbacks, which rebuild the derived data or the pins and then report the
	// change; VirtualLink rebuilds the same derived data once the base class has linked. The hash
	// and the range accessor read the type through ExportedType, with the type mask standing in
	// when that type is auto. CreateInGraph ties this together: object, pins, fields, build, then
	// entry into the graph, with the node deleted if a step fails.
	typedef CParticleNodeTemplateExport	CExport;

	namespace
	{
		using namespace Nodegraph;

		// Only the 27 data types have bits in a type mask.
		constexpr u32	kTypeMaskBits = (1u << DataType__Count) - 1;

		// Copies the bits rather than casting the pointer, which would break the aliasing rules.
		// 1.0f comes out as 0x3F800000.
		u32		FloatBits(float v) { u32 w; memcpy(&w, &v, 4); return w; }

		// Puts the same two limits in all four components, while the flags can differ per
		// component. Limits are held as raw 32-bit words, so one struct serves float, int and bool
		// ranges; the reader must know the scalar type to interpret them.
		CExport::SValueRange	MakeRange(u32 min, u32 max, const u32 (&minFlags)[4], const u32 (&maxFlags)[4])
		{
			CExport::SValueRange	r;
			for (u32 i = 0; i < 4; ++i)
			{
				r.m_Min[i] = min;
				r.m_Max[i] = max;
				r.m_MinFlags[i] = minFlags[i];
				r.m_MaxFlags[i] = maxFlags[i];
			}
			return r;
		}
		constexpr u32	kAllSet[4] = { 1, 1, 1, 1 };

		const CExport::SValueRange	g_FloatFullRange = MakeRange(FloatBits(-std::numeric_limits<float>::infinity()), FloatBits(std::numeric_limits<float>::infinity()), kAllSet, kAllSet);
		// The two words are the bit patterns of the smallest and largest s32, -2147483648 and
		// 2147483647.
		const CExport::SValueRange	g_IntFullRange = MakeRange(0x80000000u, 0x7FFFFFFFu, kAllSet, kAllSet);
		const CExport::SValueRange	g_BoolFullRange = MakeRange(0u, 0xFFFFFFFFu, kAllSet, kAllSet);
		// Every component starts at 0. The first three have an infinite maximum with a cleared
		// maximum flag, so they are unbounded above, while the fourth is capped at 1 with its flag
		// set.
		const CExport::SValueRange	g_ColorRange = []()
		{
			CExport::SValueRange	r = MakeRange(FloatBits(0.0f), FloatBits(std::numeric_limits<float>::infinity()), kAllSet, { 0, 0, 0, 1 });
			r.m_Max[3] = FloatBits(1.0f);
			return r;
		}();

		// The trailing space in these prefixes matters: StaticKeywords appends the export's name
		// directly after it.
		const char	kKeywordsOutput[] = "output template export ";
		const char	kKeywordsAttribute[] = "input attribute export ";
		const char	kKeywordsLinkAndAttribute[] = "input template attribute export ";
		const char	kKeywordsInput[] = "input template export ";

		// Made per call, not kept in statics: a library shut down holds no string.
		CString	ValueName() { return CString("Value"); }
		CString	DefaultValueName() { return CString("DefaultValue"); }
	}

	const CExport::SValueRange	&CExport::FloatFullRange() { return g_FloatFullRange; }
	const CExport::SValueRange	&CExport::IntFullRange() { return g_IntFullRange; }
	const CExport::SValueRange	&CExport::BoolFullRange() { return g_BoolFullRange; }
	const CExport::SValueRange	&CExport::ColorRange() { return g_ColorRange; }

	CExport::CParticleNodeTemplateExport()
	{
		// Every member zero or empty; the declared defaults come with creation.
		m_InputType = InputType_Property;
		m_RuleResult = RuleResult_Visible;
	}

	CExport::~CParticleNodeTemplateExport()
	{
		// The range comes from _RawAlloc in _RebuildValueRange and belongs to this node, so it has
		// to go back through the matching raw free.
		if (m_ValueRange != nullptr)
			Mem::_RawFree(m_ValueRange);
	}

	// Each index is looked up by name on the first call and then kept in the function's static, so
	// the first call must come when the field can already be found.
	u32		CExport::TypeFieldIndex() { static const u32 s_Index = FindFieldIndex("Type"); return s_Index; }
	u32		CExport::ExportedTypeFieldIndex() { static const u32 s_Index = FindFieldIndex("ExportedType"); return s_Index; }
	u32		CExport::ExportedNameFieldIndex() { static const u32 s_Index = FindFieldIndex("ExportedName"); return s_Index; }

	//----------------------------------------------------------------------------
	// Accessors

	bool	CExport::ExportsPin() const
	{
		// The output test comes first because m_InputType keeps its value on an output export and
		// says nothing about it there.
		return m_Type == ExportType_Output || m_InputType == InputType_Link || m_InputType == InputType_LinkAndAttribute;
	}

	// True for an input export of kind Property or Link whose value can still be edited on the
	// node itself. A wire into its single input pin rules it out, as does an auto type with no
	// type bit set, or one of the three types excluded at the end.
	bool	CExport::IsPlainInputExport() const
	{
		if (m_Type != ExportType_Input || (m_InputType != InputType_Property && m_InputType != InputType_Link))
			return false;
		if (InputPinCount() == 1)
		{
			const CParticleNodePinIn	*pin = InputPin(0);
			if (pin != nullptr && pin->ConnectedCount() != 0)
				return false;
		}
		const EDataType	type = ExportedType();
		if (type == DataType_Auto && (m_ExportedTypeMask & kTypeMaskBits) == 0)
			return false;
		return type != DataType_SpatialLayer && type != DataType_SpatialPayload && type != DataType_Event;
	}

	bool	CExport::IsAttributeExport() const
	{
		return m_Type == ExportType_Input && (m_InputType == InputType_Attribute || m_InputType == InputType_LinkAndAttribute);
	}

	bool	CExport::IsPropertyExport() const { return m_Type == ExportType_Input && m_InputType == InputType_Property; }
	bool	CExport::IsPureAttributeExport() const { return m_Type == ExportType_Input && m_InputType == InputType_Attribute; }

	// Gives one form for both ways of declaring a type: a concrete type becomes its single bit,
	// and auto yields the stored mask cut to the valid bits. Callers can therefore test for
	// exactly one type by comparing with one bit; an auto export with an empty mask yields 0.
	u32		CExport::EffectiveTypeMask() const
	{
		const EDataType	type = ExportedType();
		return type != DataType_Auto ? 1u << u32(type) : m_ExportedTypeMask & kTypeMaskBits;
	}

	// An orientation overrides the stored semantic without changing the field, so the user's
	// choice is back when the type changes again. ResolvedTransformMode works the same way.
	CExport::EDataSemantic	CExport::ResolvedSemantic() const
	{
		return ExportedType() == DataType_Orientation ? Semantic_3DCoordinate : m_Semantic;
	}

	CExport::ETransformMode	CExport::ResolvedTransformMode() const
	{
		return ExportedType() == DataType_Orientation ? TransformMode_Direction : m_TransformMode;
	}

	// The fixed colour range wins over the user's limits for Float3 and Float4. Otherwise the
	// node's own buffer is returned only while a limit is on, and null means no range. The pointer
	// can also be null with a limit on, if the buffer could not be allocated.
	const CExport::SValueRange	*CExport::ValueRange() const
	{
		const EDataType	type = ExportedType();
		if (m_Semantic == Semantic_Color && (type == DataType_Float3 || type == DataType_Float4))
			return &g_ColorRange;
		if (m_HasMin || m_HasMax)
			return m_ValueRange;
		return nullptr;
	}

	void	CExport::_RebuildValueRange()
	{
		// The buffer may keep old contents here; ValueRange does not hand it out while both limits
		// are off.
		if (!m_HasMin && !m_HasMax)
			return;
		if (m_ValueRange == nullptr)
		{
			m_ValueRange = static_cast<SValueRange*>(Mem::_RawAlloc(sizeof(SValueRange), 16));
			if (m_ValueRange == nullptr)
				return;
		}
		// Clearing first means a type that is not int, float or bool ends with zero limits and
		// zero flags instead of those of the previous type.
		memset(m_ValueRange, 0, sizeof(SValueRange));
		const u32	*min = nullptr;
		const u32	*max = nullptr;
		switch (DataTypeInfo(m_ExportedType).m_ScalarType)
		{
		case DataType_Int:
			*m_ValueRange = g_IntFullRange;
			min = reinterpret_cast<const u32*>(&m_MinI);
			max = reinterpret_cast<const u32*>(&m_MaxI);
			break;
		case DataType_Float:
			*m_ValueRange = g_FloatFullRange;
			min = reinterpret_cast<const u32*>(&m_MinF);
			max = reinterpret_cast<const u32*>(&m_MaxF);
			break;
		case DataType_Bool:
			*m_ValueRange = g_BoolFullRange;
			return;
		default:
			return;
		}
		// Starts from the full range and overwrites only the sides that are on. A float export
		// with HasMin set and a minimum of 0 in each component thus runs from 0 to infinity.
		for (u32 i = 0; i < 4; ++i)
		{
			if (m_HasMin)
				m_ValueRange->m_Min[i] = min[i];
			if (m_HasMax)
				m_ValueRange->m_Max[i] = max[i];
		}
	}

	void	CExport::_RebuildDisplayName()
	{
		m_DisplayName.Clear();
		m_DisplayName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(m_ExportedName.Data(), m_ExportedName.Length()));
	}

	// The range buffer and display name are not declared as fields, so they must be derived again
	// from the fields here. The base class links first, and its failure stops the rest.
	bool	CExport::VirtualLink()
	{
		if (!CParticleNode::VirtualLink())
			return false;
		_RebuildValueRange();
		_RebuildDisplayName();
		return true;
	}

	//----------------------------------------------------------------------------
	// Change callbacks

	bool	CExport::_OnExportChanged()
	{
		_RebuildValueRange();
		_NotifyModified();
		return true;
	}

	bool	CExport::_OnExportedNameChanged()
	{
		_RebuildDisplayName();
		_NotifyModified();
		return true;
	}

	void	CExport::_ClearPins(bool input)
	{
		// The pins leave the file with the list: a pin kept in the file without
		// an owner would keep its wires to pins that no node shows.
		if (input)
			_DeleteAllInputPins();
		else
			_DeleteAllOutputPins();
	}

	// Does nothing if a pin of that name exists anywhere in the list, which avoids creating a
	// duplicate, or if there is no first pin. The rename goes through SetField rather than writing
	// the pin's member directly.
	bool	CExport::_RenameFirstPin(bool input, const char *name)
	{
		if ((input ? FindInputPinIndex(name) : FindOutputPinIndex(name)) != kInvalidIndex)
			return true;
		CParticleNodePinAbstract	*first = input ? static_cast<CParticleNodePinAbstract*>(InputPin(0)) : OutputPin(0);
		if (first == nullptr)
			return true;
		const CString	value(name);
		first->SetField(CParticleNodePinAbstract::SelfNameFieldIndex(), &value);
		return true;
	}

	// Brings the pins in line with the new direction: an output export has one input "Value"; an
	// input export has one input "DefaultValue" and one output "Value". A lone existing pin is
	// kept and renamed rather than replaced. Going from input to output deletes the output pin and
	// renames "DefaultValue" to "Value". If a needed pin is still absent, it returns false before
	// reporting the change.
	bool	CExport::_OnTypeChanged()
	{
		if (m_Type == ExportType_Output)
		{
			_ClearPins(false);
			if (InputPinCount() != 1)
			{
				_ClearPins(true);
				AddInputPin(ValueName(), DataType_Auto, true);
			}
			if (InputPinCount() == 0)
				return false;
			_RenameFirstPin(true, "Value");
		}
		else
		{
			if (InputPinCount() != 1)
				_ClearPins(true);
			if (OutputPinCount() != 1)
				_ClearPins(false);
			if (InputPinCount() == 0)
				AddInputPin(DefaultValueName(), DataType_Auto, true);
			if (OutputPinCount() == 0)
				AddOutputPin(ValueName(), DataType_Auto, true);
			if (InputPinCount() == 0 || OutputPinCount() == 0)
				return false;
			_RenameFirstPin(true, "DefaultValue");
			_RenameFirstPin(false, "Value");
		}
		_NotifyModified();
		return true;
	}

	//----------------------------------------------------------------------------
	// Content hash

	void	CExport::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		const EDataType			type = ExportedType();
		const SDataTypeInfo		&info = DataTypeInfo(type);
		const bool				orientation = type == DataType_Orientation;
		u32		words[20] = {};
		words[0] = EffectiveTypeMask();
		words[1] = orientation ? 1u : u32(m_Semantic);
		words[2] = u32(m_Type);
		words[3] = u32(m_InputType);
		words[4] = u32(m_DropDownMode);
		words[5] = (m_HasMin ? 1u : 0u) | (m_HasMax ? 2u : 0u);
		words[6] = u32(m_TransformSpace);
		words[7] = orientation ? u32(TransformMode_Direction) : u32(m_TransformMode);
		switch (info.m_ScalarType)
		{
		case DataType_Int:
			memcpy(words + 8, &m_DefaultI, 16);
			memcpy(words + 12, &m_MinI, 16);
			memcpy(words + 16, &m_MaxI, 16);
			break;
		case DataType_Float:
			memcpy(words + 8, &m_DefaultF, 16);
			memcpy(words + 12, &m_MinF, 16);
			memcpy(words + 16, &m_MaxF, 16);
			break;
		case DataType_Bool:
			// Each bool becomes exactly 0 or 1, and the minimum and maximum slots stay zero
			// because bools have no limits.
			for (u32 i = 0; i < 4; ++i)
				words[8 + i] = m_DefaultB[i] ? 1u : 0u;
			break;
		default:
			break;
		}
		// Words are written low byte first by shifting, so the 80 bytes do not depend on the
		// machine's byte order.
		u8	bytes[sizeof(words)];
		for (u32 i = 0; i < 20; ++i)
		{
			for (u32 k = 0; k < 4; ++k)
				bytes[4 * i + k] = u8(words[i] >> (8 * k));
		}
		md5.Update(bytes, sizeof(bytes));
		if ((info.m_Flags & DataTypeFlag_SamplerData) != 0)
			md5.Update(m_DefaultValueData.Data(), m_DefaultValueData.Length());
		// The name enters here for attribute exports alone; for other kinds a rename leaves the
		// bytes added by this method unchanged.
		if (IsAttributeExport())
			md5.Update(m_ExportedName.Data(), m_ExportedName.Length());
	}

	//----------------------------------------------------------------------------
	// Titles, documentation, keywords

	CStringUnicode	CExport::StaticTitle(bool isOutput, EInputType inputType, const CString &name)
	{
		if (!name.Empty())
			return CStringUnicode::FromUTF8(name.Data(), name.Length());
		if (isOutput)
			return FromWide(L"Output");
		return FromWide(inputType == InputType_Attribute || inputType == InputType_LinkAndAttribute ? L"Attribute" : L"Input");
	}

	CStringUnicode	CExport::StaticDocumentation(bool isOutput, EInputType inputType)
	{
		if (isOutput)
			return FromWide(L"Exposes a custom **output pin** in the parent node (template or layer), and specifies how it should behave & be displayed in the editor.");
		switch (inputType)
		{
		case InputType_Link:
			return FromWide(L"Exposes a custom **input pin and property** in the parent node (template or layer), and specifies how it should behave & be displayed in the editor.");
		case InputType_LinkAndAttribute:
			return FromWide(L"Exposes a custom **input pin** in the parent node (template or layer), and specifies how it should behave & be displayed in the editor.<br/>"
							L"If nothing is wired into the pin, the node will expose an **attribute** in the effect interface instead.");
		case InputType_Attribute:
			return FromWide(L"Exposes a custom **attribute** in the effect interface, and specifies how it should behave & be displayed in the editor & game-engine.");
		default:
			return FromWide(L"Exposes a custom **input property** in the parent node (template or layer), and specifies how it should behave & be displayed in the editor.");
		}
	}

	// Without a name the result points at the constant prefix and builds no string. With one, the
	// text is owned by m_String: an output named "Size" gives "output template export Size", 23 +
	// 4 = 27 characters. Property and Link share the input prefix.
	CParticleNode::SKeywords	CExport::StaticKeywords(bool isOutput, EInputType inputType, const CString &name)
	{
		const char	*prefix = isOutput ? kKeywordsOutput :
							  inputType == InputType_Attribute ? kKeywordsAttribute :
							  inputType == InputType_LinkAndAttribute ? kKeywordsLinkAndAttribute : kKeywordsInput;
		SKeywords	keywords;
		if (name.Empty())
		{
			keywords.m_Text = prefix;
			keywords.m_Length = Strings::Length(prefix);
			return keywords;
		}
		keywords.m_String = CString(prefix);
		keywords.m_String.AppendString(name);
		keywords.m_Length = keywords.m_String.Length();
		return keywords;
	}

	CStringUnicode	CExport::Title() const { return StaticTitle(IsOutput(), m_InputType, m_ExportedName); }
	CStringUnicode	CExport::Documentation() const { return StaticDocumentation(IsOutput(), m_InputType); }
	CParticleNode::SKeywords	CExport::Keywords() const { return StaticKeywords(IsOutput(), m_InputType, m_ExportedName); }

	// Returns the address of a member, so the pointer is good only as long as the node. A custom
	// name takes precedence over the one derived from ExportedName.
	const CStringLocalized	*CExport::DisplayName() const
	{
		return m_CustomName.Empty() ? &m_DisplayName : &m_CustomName;
	}

	//----------------------------------------------------------------------------

	TRefPtr<CExport>	CExport::CreateInGraph(CParticleNodeGraph *graph, bool isOutput, EDataType type)
	{
		if (graph == nullptr)
			return nullptr;
		QW_RELEASE_ASSERT_MESSAGE(m_Handler != nullptr, "HBO handler invoked without prior call to RegisterHandler() !");
		const PBaseObject	object = HBO::CContext::NewObjectFromHandler(m_Handler, nullptr, graph->File());
		TRefPtr<CExport>	node(HBO::Cast<CExport>(object.Get()));
		if (node == nullptr)
			return nullptr;
		// Pins go in before Type is set, so that _OnTypeChanged, the callback of that field, finds
		// the pin counts it expects and keeps them.
		bool	ok = isOutput ? node->AddInputPin(ValueName(), DataType_Auto, true) != kInvalidIndex
							  : node->AddInputPin(DefaultValueName(), DataType_Auto, false) != kInvalidIndex &&
								node->AddOutputPin(ValueName(), DataType_Auto, true) != kInvalidIndex;
		if (ok)
		{
			// SetField receives only an address, so each enum value is first placed in an s32
			// variable.
			const s32	direction = isOutput ? ExportType_Output : ExportType_Input;
			const s32	exported = type;
			node->SetField(TypeFieldIndex(), &direction);
			node->SetField(ExportedTypeFieldIndex(), &exported);
			ok = node->Build() && graph->AddNode(node.Get());
		}
		if (ok)
			return node;
		// A half-made node does not stay behind in the graph's file.
		node->DeleteNode();
		return nullptr;
	}
}
