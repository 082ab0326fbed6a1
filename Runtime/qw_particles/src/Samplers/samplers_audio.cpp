// The Audio sampler-data node: class definition, presentation, content
// hash, symbol, creation in a graph, and the script types "spectrumFilter"
// and "samplerAudio".
#include "ps_samplers_audio.h"
#include "ps_nodegraph_fields.h"
#include "ps_nodegraph_build_options.h"
#include "samplers_script_decl.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"
#include "kr_checksum.h"

namespace Flarewisp
{
	// Connects an audio resource to particle scripts at two levels. For a node, it hashes the
	// resource settings and declares a symbol of type "samplerAudio" through DeclareSamplerSymbol
	// and _DeclareSymbol. For the compiler, DeclareFilterType and DeclareScriptType register the
	// filter constants and the sampler class in the environment's type library. The two levels
	// meet only in the type name, so the string in _DeclareSymbol and the one in DeclareScriptType
	// must stay identical.
	CParticleNodeSamplerData_Audio::CParticleNodeSamplerData_Audio() {}
	CParticleNodeSamplerData_Audio::~CParticleNodeSamplerData_Audio() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_Audio::BuildClassDefinition(CParticleNodeSamplerData_Audio *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_Audio>("CParticleNodeSamplerData_Audio");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_Audio)

	CStringUnicode	CParticleNodeSamplerData_Audio::Title() const { return Nodegraph::FromWide(L"Audio"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_Audio::Keywords() const { return Nodegraph::ConstantKeywords("sampler data audio sound spectrum waveform"); }
	u32		CParticleNodeSamplerData_Audio::SamplerDataType() const { return Nodegraph::DataType_DataAudio; }

	TRefPtr<CParticleNodeSamplerData_Audio>	CParticleNodeSamplerData_Audio::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_Audio, CResourceDescriptor_Audio>(graph);
	}

	// The base data goes in first, then a fixed 16-byte block, then the channel group's
	// characters. MD5 depends on order and size, so moving or resizing any part changes the hash
	// of nodes whose settings did not change. Without an audio descriptor only the base part
	// counts.
	void	CParticleNodeSamplerData_Audio::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeSamplerData::HashSpecificData(md5);
		const CResourceDescriptor_Audio	*desc = _KindDescriptorIFN<CResourceDescriptor_Audio>();
		if (desc == nullptr)
			return;
		// Only the first word carries a setting; the zeros keep the block at 16 bytes and give the
		// remaining words a defined value.
		u32	block[4] = { u32(desc->m_Mode), 0, 0, 0 };
		md5.Update(block, sizeof(block));
		md5.Update(desc->m_ChannelGroup.Data(), desc->m_ChannelGroup.Length());
	}

	// Declares the symbol with no sampler instance attached; callers that have one use
	// DeclareSamplerSymbol directly.
	void	CParticleNodeSamplerData_Audio::_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																 CStringId nameId, bool overridable)
	{
		DeclareSamplerSymbol(context, options, registry, nameId, overridable, nullptr);
	}

	void	CParticleNodeSamplerData_Audio::DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																CStringId nameId, bool overridable, CParticleSamplerCPU *sampler)
	{
		// An id of 0 means there is no name, and nothing is declared.
		if (nameId.Id() == 0)
			return;
		// The build option m_SamCfl decides here whether the symbol may be static, whereas the
		// curve nodes pass a fixed value for the same argument.
		_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, sampler);
	}

	void	CParticleNodeSamplerData_Audio::_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry,
														  CStringId nameId, bool overridable, CParticleSamplerCPU *sampler)
	{
		_AddSamplerSymbol(context, allowStatic, registry, nameId, overridable, CStringView("samplerAudio"), sampler);
	}

	//----------------------------------------------------------------------------
	// The script types

	namespace
	{
		using namespace SamplerScript;

		// One row per script constant: its name, the integer a script passes, and its help text.
		// The values must agree with what the CPU sampler compares against, so reordering rows is
		// harmless but renumbering them is not.
		struct SFilter
		{
			const char	*m_Name;
			s32			m_Value;
			const char	*m_Doc;
		};

		// The interpolation filters of "sample"; the CPU sampler treats any
		// other value as Point.
		const SFilter	kFilters[] =
		{
			{ "Point", 0, "No interpolation, returns the closest sample.\nFastest, lowest quality" },
			{ "Linear", 1, "Linear interpolation between the two neighboring samples.\nMedium quality" },
			{ "Cubic", 2, "Cubic interpolation between the 4 neighboring samples.\nSlowest, highest quality" },
		};

		const char	kSampleDoc[] =
			"Samples the audio data at coordinate `a` on the horizontal axis, normalized in the `[0,1]` range.\n"
			"The return type is a `float` value.\n"
			"If the audio sampler is setup as sampling the spectrum, `a` will be a bass->treble cursor.\n"
			"If the audio sampler is setup as sampling the waveform, `a` will be a time cursor into the current audio stream waveform window.";

		// The word of the declaration record that the audio overloads set to 4.
		constexpr u32	kAudioAuxiliaryWord = 4;

		// Fills one overload of "sample": the script's own arguments first, then the scene context
		// and the particle context. The contexts have to come last and number two, because the
		// strip hook passed by the caller is instantiated for the total argument count.
		bool	FillSample(SCompilerFunctionDecl *decl, const STypes &types, std::initializer_list<std::pair<u32, u32>> args, void *strip)
		{
			// Lets callers pass the result of AddMember or AddOverload straight in: a declaration
			// that could not be added becomes a plain false.
			if (decl == nullptr)
				return false;
			decl->m_ResultType = s32(types.m_Float);
			decl->m_CallFlags = Attr_Impure;
			for (const std::pair<u32, u32> &arg : args)
			{
				if (!AddParam(*decl, arg.first, arg.second))
					return false;
			}
			if (!AddContextParam(*decl, types.m_SceneCtx, 0, "SceneContext") || !AddContextParam(*decl, types.m_CtxI, kArgStream, "ParticleContextI"))
				return false;
			decl->m_SecondWord = kAudioAuxiliaryWord;
			// The hook goes in last, so a declaration whose parameters could not all be added
			// never receives one.
			SetHook(*decl, Slot_Expand, strip);
			return true;
		}
	}

	// Fails only when there is no type library or the class cannot be registered.
	bool	CParticleNodeSamplerData_Audio::DeclareFilterType(SCompilerEnvironment &environment)
	{
		if (environment.m_TypeLibrary == nullptr)
			return false;
		CCompilerTypeLibrary	&library = *environment.m_TypeLibrary;
		const u32	intType = library.TypeIdOfValueType(BaseType_Int);
		const PCompilerTypeClass	cls = RegisterClass(library, "spectrumFilter");
		if (cls == nullptr)
			return false;
		for (const SFilter &filter : kFilters)
		{
			// A constant that cannot be stored is left out; the type stays.
			(void)AddConstant(*cls, filter.m_Name, intType, filter.m_Value, filter.m_Doc);
		}
		return true;
	}

	// Registering twice is refused: if the name already resolves to a valid type, the result is
	// false and the existing type is left alone.
	bool	CParticleNodeSamplerData_Audio::DeclareScriptType(SCompilerEnvironment &environment)
	{
		if (environment.m_TypeLibrary == nullptr)
			return false;
		CCompilerTypeLibrary	&library = *environment.m_TypeLibrary;
		if (IsValidType(library.FindTypeId(CStringView("samplerAudio"))))
			return false;
		const PCompilerTypeClass	cls = RegisterClass(library, "samplerAudio");
		if (cls == nullptr)
			return false;
		const STypes	types(library);
		const u32		f = types.m_Float, i = types.m_Int;
		// The number given to _StripContext is the script arguments plus the two contexts: 2 + 2 =
		// 4 for the short form and 4 + 2 = 6 for the long one. Adding an argument means raising it
		// too. The && chain adds the second overload only once the first is complete.
		return FillSample(AddMember(*cls, "sample", kSampleDoc), types, { { f, kArgStream }, { i, 0 } },
						  reinterpret_cast<void*>(&CParticleNodeSamplerData::_StripContext<4>)) &&
			   FillSample(AddOverload(*cls), types, { { f, kArgStream }, { f, kArgStream }, { i, 0 }, { i, 0 } },
						  reinterpret_cast<void*>(&CParticleNodeSamplerData::_StripContext<6>));
	}
	// There is nothing to register for this step, so it reports success.
	bool	CParticleNodeSamplerData_Audio::DeclareContextFree() { return true; }
}
