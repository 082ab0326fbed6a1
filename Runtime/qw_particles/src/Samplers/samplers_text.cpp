// The Text sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_text.h"
#include "ps_nodegraph_fields.h"
#include "samplers_node_internal.h"
#include "samplers_script_decl.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "cp_ir_value_range.h"
#include "hbo_class_definition.h"
#include "kr_checksum.h"

#include <cmath>

namespace Flarewisp
{
	// Construction and destruction add nothing here: the kind's settings live in the
	// CResourceDescriptor_Text that the methods below fetch through _KindDescriptorIFN, not in
	// this node.
	CParticleNodeSamplerData_Text::CParticleNodeSamplerData_Text() {}
	CParticleNodeSamplerData_Text::~CParticleNodeSamplerData_Text() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_Text::BuildClassDefinition(CParticleNodeSamplerData_Text *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_Text>("CParticleNodeSamplerData_Text");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_Text)

	CStringUnicode	CParticleNodeSamplerData_Text::Title() const { return Nodegraph::FromWide(L"Text"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_Text::Keywords() const { return Nodegraph::ConstantKeywords("sampler data text"); }
	u32		CParticleNodeSamplerData_Text::SamplerDataType() const { return Nodegraph::DataType_DataText; }

	TRefPtr<CParticleNodeSamplerData_Text>	CParticleNodeSamplerData_Text::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_Text, CResourceDescriptor_Text>(graph);
	}

	// Feeds the md5 in a fixed order: the base class data, a 16-byte block, the text or its
	// resource path, then the font path. Reordering or dropping a step changes the resulting hash
	// for the same node. Without a Text descriptor only the base data goes in.
	void	CParticleNodeSamplerData_Text::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeSamplerData::HashSpecificData(md5);
		const CResourceDescriptor_Text	*desc = _KindDescriptorIFN<CResourceDescriptor_Text>();
		if (desc == nullptr)
			return;
		// The data source is part of the block, so the same characters used once as inline text
		// and once as a resource path still give different hashes. The bool is widened to 1 or 0,
		// and the two zero words are hashed as well, so removing them would change the result.
		const u32	block[4] = { u32(desc->m_DataSource), desc->m_UseKerning ? 1u : 0u, 0, 0 };
		md5.Update(block, sizeof(block));
		// For a source other than inline the path is hashed, not the characters loaded from it.
		const CString	&text = desc->m_DataSource != CResourceDescriptor_Text::Source_Inline ? desc->m_ExternalResource : desc->m_InlineText;
		md5.Update(text.Data(), text.Length());
		if (desc->m_UseKerning)
			md5.Update(desc->m_FontFile.Data(), desc->m_FontFile.Length());
	}

	// Warns only if an external source names a resource and the descriptor still holds no
	// characters. That covers a resource that loaded as an empty text. An external source with no
	// path stays silent, as do inline texts.
	void	CParticleNodeSamplerData_Text::_CheckResource(CCompilerMessageStream &messages)
	{
		const CResourceDescriptor_Text	*desc = _KindDescriptorIFN<CResourceDescriptor_Text>();
		if (desc == nullptr || desc->m_DataSource != CResourceDescriptor_Text::Source_External || desc->m_ExternalResource.Empty() || desc->m_Text.Length() != 0)
			return;
		messages.WarningAt(1612, SamplerNode::NodeLocation(this), "empty external text resource \"%s\"", desc->m_ExternalResource.Data());
	}

	void	CParticleNodeSamplerData_Text::_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																CStringId nameId, bool overridable)
	{
		DeclareSamplerSymbol(context, options, registry, nameId, overridable);
	}

	// The build options go unused because a text symbol is not bound to a CPU sampler, so there is
	// no static optimisation for them to switch on or off.
	void	CParticleNodeSamplerData_Text::DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &, CCompilerSymbolRegistry *registry,
															   CStringId nameId, bool overridable)
	{
		if (nameId.Id() == 0)
			return;
		_DeclareSymbol(context, registry, nameId, overridable);
	}

	void	CParticleNodeSamplerData_Text::_DeclareSymbol(CCompilerASTContext &context, CCompilerSymbolRegistry *registry, CStringId nameId, bool overridable)
	{
		// With allowStatic false and a null sampler, the symbol's value pointer stays null
		// whatever the overridable flag says. The flag still selects the binding kind and the
		// frequency.
		_AddSamplerSymbol(context, false, registry, nameId, overridable, CStringView("samplerText"), nullptr);
	}

	//----------------------------------------------------------------------------
	// The script type

	namespace
	{
		using namespace SamplerScript;

		const SValueRange	kIntRange = SValueRange::Ints(0, 2147483647);
		const SValueRange	kFloatRange = SValueRange::Floats(0.0f, INFINITY);

		// The values index argTypes in DeclareScriptType, and those of EResult index resultTypes
		// there. An entry added or moved here needs the same change in the matching array, or
		// members get declared with the wrong types.
		enum EArg : u32 { Arg_Int, Arg_Int2 };
		enum EResult : u32 { Result_Int, Result_Int2, Result_Float };

		// One declaration of a samplerText member. Types are held as indices since the type ids
		// are only known once a type library is at hand.
		struct SOverloadRow
		{
			const char	*m_Name;		// null: a further overload of the member before
			const char	*m_Doc;
			EResult		m_Result;
			// Counts the script-visible arguments only. DeclareScriptType appends the particle
			// context itself and adds one to this count when it picks the expand hook.
			u32			m_ArgCount;
			// Entries from m_ArgCount on are filler and are not read: the rows of "lineCount" name
			// two Arg_Int but declare no argument.
			EArg		m_Args[2];
		};

		const char	kCharCodeDoc[] =
			"Samples the text sampler at the specified location, and returns the ASCII code of the sampled character.\n"
			"if `a` is an `int` value, it will be interpreted as the character position.\n"
			"if `a` is an `int2` value, it will be interpreted as holding the line in `x` and character position in `y`.\n";
		const char	kCharLineIdDoc[] =
			"Returns an `int2` vector containing the 0-based line index of the specified character in `x` and the 0-based character index relative to the start of the line in `y`.\n"
			"`a` is the global character index in the `[0, totalCharCount]` range.";
		const char	kCharOffsetDoc[] =
			"Returns the horizontal distance between `a` and the beginning of the line in displayable units, where `1.0` is the average glyph size.\n"
			"Takes kerning into account if a kerning file has been provided in the text sampler and its `UseKerning` property is enabled.\n"
			"Only works for characters whose charCode is in the `[0-255]` range.\n"
			"If you need to work with some unicode characters, you will need to reencode the text string to map them in free slots of the `[0,255]` range, and remap their entries in the kerning file.\n"
			"Please contact our support channels for more details.";
		const char	kLineOffsetDoc[] =
			"Returns the vertical distance between `a` and the beginning of the text in displayable units, where `1.0` is the average glyph size.\n"
			"Defaults to `3.0` if no metrics file has been provided in the text sampler.";
		const char	kCharCountDoc[] = "Returns the number of characters at the specified line of the text, or for the whole text if no line is specified";
		const char	kLineCountDoc[] = "Returns the number of lines in the whole text";

		// Row order matters. A row with a null name becomes an overload of the nearest named row
		// above it, so it cannot come first, and a new member must not be put between "charCode"
		// or "charCount" and its second row.
		const SOverloadRow	kRows[] =
		{
			{ "charCode", kCharCodeDoc, Result_Int, 1, { Arg_Int, Arg_Int } },
			{ nullptr, nullptr, Result_Int, 1, { Arg_Int2, Arg_Int } },
			{ "charLineId", kCharLineIdDoc, Result_Int2, 1, { Arg_Int, Arg_Int } },
			{ "charOffset", kCharOffsetDoc, Result_Float, 2, { Arg_Int, Arg_Int } },
			{ "lineOffset", kLineOffsetDoc, Result_Float, 1, { Arg_Int, Arg_Int } },
			{ "charCount", kCharCountDoc, Result_Int, 0, { Arg_Int, Arg_Int } },
			{ nullptr, nullptr, Result_Int, 1, { Arg_Int, Arg_Int } },
			{ "lineCount", kLineCountDoc, Result_Int, 0, { Arg_Int, Arg_Int } },
		};

		// Picks the context-stripping hook for a parameter count that includes the particle
		// context. The rows need 1 to 3: "lineCount" has 0 + 1, "charCode" 1 + 1 and "charOffset"
		// 2 + 1, which takes the default branch. The count must equal the declared one, since
		// _StripContextArgument leaves a call of another arity alone.
		void	*StripOfArity(u32 arity)
		{
			switch (arity)
			{
			case 1:		return reinterpret_cast<void*>(&CParticleNodeSamplerData::_StripContext<1>);
			case 2:		return reinterpret_cast<void*>(&CParticleNodeSamplerData::_StripContext<2>);
			default:	return reinterpret_cast<void*>(&CParticleNodeSamplerData::_StripContext<3>);
			}
		}
	}

	// samplerText needs no helper type of its own, so this step succeeds and leaves the
	// environment as it is.
	bool	CParticleNodeSamplerData_Text::DeclareAuxiliaryTypes(SCompilerEnvironment &) { return true; }

	// Registers the class, then turns each row of kRows into a declaration with its types, context
	// parameter and hooks. It returns false when there is no library, when the type already exists
	// or when a step fails, so a second call on the same library fails by design of the check
	// below.
	bool	CParticleNodeSamplerData_Text::DeclareScriptType(SCompilerEnvironment &environment)
	{
		if (environment.m_TypeLibrary == nullptr)
			return false;
		CCompilerTypeLibrary	&library = *environment.m_TypeLibrary;
		if (IsValidType(library.FindTypeId(CStringView("samplerText"))))
			return false;
		const PCompilerTypeClass	cls = RegisterClass(library, "samplerText");
		if (cls == nullptr)
			return false;
		// Looked up before the loop, because the two tables below turn the row indices into ids of
		// this particular library.
		const STypes	types(library);
		const u32		argTypes[] = { types.m_Int, types.m_Int2 };
		const u32		resultTypes[] = { types.m_Int, types.m_Int2, types.m_Float };
		for (const SOverloadRow &row : kRows)
		{
			// A named row opens a new member. A null name has no documentation either and only
			// adds a signature to the member opened last.
			SCompilerFunctionDecl	*decl = row.m_Name != nullptr ? AddMember(*cls, row.m_Name, row.m_Doc) : AddOverload(*cls);
			if (decl == nullptr)
				return false;
			decl->m_ResultType = s32(resultTypes[row.m_Result]);
			decl->m_CallFlags = Attr_Pure;
			for (u32 a = 0; a < row.m_ArgCount; ++a)
			{
				if (!AddParam(*decl, argTypes[row.m_Args[a]], kArgStream))
					return false;
			}
			// The context must be the last parameter: _StripContextArgument tests and removes the
			// last operand of a call and the last argument of its external function.
			if (!AddContextParam(*decl, types.m_CtxI, kArgStream, "ParticleContextI"))
				return false;
			SetHookFn(*decl, Slot_Fold, &FoldNothing);
			// The extra one stands for the context parameter added just above.
			SetHook(*decl, Slot_Expand, StripOfArity(row.m_ArgCount + 1));
			SetHook(*decl, Slot_FixedRange, row.m_Result == Result_Float ? &kFloatRange : &kIntRange);
		}
		return true;
	}
	bool	CParticleNodeSamplerData_Text::DeclareContextFree() { return true; }
}
