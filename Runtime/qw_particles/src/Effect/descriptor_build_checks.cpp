// The checks of a graph layer's build (descriptor_build_checks.h).
#include "descriptor_build_checks.h"

#include "ps_descriptor.h"
#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_renderer_descriptions.h"
#include "ps_particles.h"

#include "cp_message_stream.h"
#include "kr_log.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	namespace
	{
		// Sets the used flag and tells whether the field exists. MarkRendererStreams turns a false
		// into an error, while MarkIdentifierStreams ignores it.
		bool	_MarkUsed(SParticleDeclaration &declaration, CStringId name)
		{
			const u32	field = declaration.FindFieldIndex(name);
			if (field == kInvalidIndex)
				return false;
			declaration.m_Fields[field].m_Flags |= SParticleDeclaration::SField::Flag_Used;
			return true;
		}
	}

	bool	DescriptorBuild::AcceptFrontendResult(const CString &graphName, const Nodegraph::CFrontendStageTable &stages, bool built,
												  const CCompilerMessageStream &messages)
	{
		// The emptiness test must come first, as it guards the access to row 0.
		if (stages.Empty() || stages[0].m_IRs[Nodegraph::SSimStageIRs::Slot_Spawn] == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Nodegraph \"%s\" failed building: produced no rate-once IR", graphName.Str());
			return false;
		}
		// Errors in the stream override a true answer from the front end; warnings alone do not.
		return built && !messages.HasErrors();
	}

	void	DescriptorBuild::LogBuildReport(const CString &graphName, const CCompilerMessageStream &messages)
	{
		if (messages.Count() == 0)
			return;
		CLog::Log(LogLevel_Info, Particles::LogClass(), "Nodegraph \"%s\" build report:", graphName.Str());
		TArray<CString>	lines;
		for (const SCompilerMessage &m : messages.Messages())
		{
			// A level that is none of the three becomes -1 and the message is skipped just below.
			const s32	level = m.m_Level == SCompilerMessageLevels::Info ? LogLevel_Info :
								m.m_Level == SCompilerMessageLevels::Warning ? LogLevel_Warning :
								m.m_Level == SCompilerMessageLevels::Error ? LogLevel_Error : -1;
			if (level < 0 || !Strings::Split(m.m_Text, '\n', lines))
				continue;
			// The front end records the objects of the build it ran as origins:
			// they are alive while the build's messages are reported.
			const SCompilerLocation	&at = m.m_Location;
			// Origins are stored as 64-bit integers made from object pointers, the way
			// ApplyPrewarmSubdivision writes them, and this cast turns one back. Nothing keeps the
			// object alive through the message, so the report must be written while the build's
			// nodes exist.
			const CBaseObject		*origin = reinterpret_cast<const CBaseObject*>(uintptr_t(at.FirstOrigin()));
			CString					where = origin != nullptr ? CString::Format("%s %s $%08X", origin->FilePath().Str(), origin->HandlerName().Str(), origin->UID())
															  : CString("<no node>");
			if (at.IsTextForm())
				where += CString::Format(", line %d", s32(at.Line()) + 1);
			const char	letter = CCompilerMessageStream::LevelLetter(m.m_Level);
			// A text that splits into no lines still gets one entry, so its code and place are not
			// lost.
			if (lines.Empty())
				CLog::Log(level, Particles::LogClass(), "  %s: %c%d", where.Str(), letter, s32(m.m_Code));
			for (const CString &line : lines)
				CLog::Log(level, Particles::LogClass(), "  %s: %c%d: %s", where.Str(), letter, s32(m.m_Code), line.Str());
		}
	}

	void	DescriptorBuild::ApplyPrewarmSubdivision(SParticleDeclaration &declaration, TMemoryView<const CBaseObject* const> scopePath,
													 CCompilerMessageStream &messages)
	{
		const CParticleNodeLayer	*layerNode = !scopePath.Empty() ? HBO::Cast<CParticleNodeLayer>(scopePath[0]) : nullptr;
		if (layerNode == nullptr)
			return;
		// Reads m_IsFrameSubdividable as the earlier build steps left it, so it has to run after
		// the steps that may change it. The warning leaves the declaration as it is and does not
		// stop the build.
		if (layerNode->m_PrewarmPreferredSubdivision == CParticleNodeLayer::PrewarmSubdivision_Enabled && !declaration.m_IsFrameSubdividable)
		{
			SCompilerLocation	location;
			location.m_Position = ~0u;
			location.m_LineWord = ~0u;
			// The order of the path is kept, which makes the layer node the first origin.
			for (const CBaseObject *node : scopePath)
				location.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(node)));
			messages.WarningAt(kPrewarmSubdivisionWarning, location,
							   "prewarm subdivision disabled: the layer contains incompatible function calls (ex: Spatial Insertion)");
		}
		else if (layerNode->m_PrewarmPreferredSubdivision == CParticleNodeLayer::PrewarmSubdivision_Disabled)
			declaration.m_IsFrameSubdividable = false;
	}

	bool	DescriptorBuild::MarkRendererStreams(SParticleDeclaration &declaration, const Nodegraph::CFrontendRenderers &renderers,
												 CCompilerMessageStream &messages)
	{
		MarkIdentifierStreams(declaration, renderers);
		bool	missing = false;
		for (u32 i = 0; i < renderers.Count(); ++i)
		{
			const Nodegraph::CRendererBase	&r = *renderers.At(i);
			// The shorter of the two lists sets the bound, so with 5 particle inputs and 3
			// semantics only the first 3 are looked at.
			const u32	n = r.m_ParticleInputs.Count() < r.m_InputSemantics.Count() ? r.m_ParticleInputs.Count() : r.m_InputSemantics.Count();
			for (u32 k = 0; k < n; ++k)
			{
				const u32	stream = r.m_ParticleInputs[k].m_StreamNameId;
				// The marking happens inside this condition: a stream id of 0 ends the test before
				// _MarkUsed is called, and a field that was found is flagged as a side effect.
				// Only a named stream without a field gets past it.
				if (stream == 0 || _MarkUsed(declaration, CStringId::FromId(stream)))
					continue;
				messages.Error(kMissingRendererStreamError,
							   "Internal error: Renderer input stream \"%s\" was not found in the particle declaration. Please contact support.",
							   CStringId::FromId(stream).ToStringData());
				missing = true;
			}
		}
		return !missing;
	}

	void	DescriptorBuild::BindRendererInputs(Nodegraph::CFrontendRenderers &renderers, const SParticleStreamDef &streams)
	{
		// Guards the layout that the resolving of indices relies on: three 32-bit words, 12 bytes.
		// Adding a member to the record stops the build here.
		static_assert(sizeof(SParticleStreamDef::SStream) == 3 * sizeof(u32), "a stream record ends with its name id");
		for (u32 i = 0; i < renderers.Count(); ++i)
			renderers.At(i)->ResolveStorageIndices(streams.m_Streams.View());
	}

	void	DescriptorBuild::MarkIdentifierStreams(SParticleDeclaration &declaration, const Nodegraph::CFrontendRenderers &renderers)
	{
		if (!renderers.m_Ribbons.Empty() || !renderers.m_Sounds.Empty() || !declaration.m_Events.Empty())
			_MarkUsed(declaration, CStringId("SelfID"));
		if (!renderers.m_Ribbons.Empty())
			_MarkUsed(declaration, CStringId("ParentID"));
	}

	// Must run after the marking, or fields that renderers still read would be dropped.
	void	DescriptorBuild::RemoveUnusedBuiltInFields(SParticleDeclaration &declaration)
	{
		for (const char *name : { "SelfID", "ParentID", "self.metaData" })
		{
			// The index is looked up anew for each name, because a removal can move the fields
			// behind it.
			const u32	field = declaration.FindFieldIndex(CStringId(name));
			if (field != kInvalidIndex && (declaration.m_Fields[field].m_Flags & SParticleDeclaration::SField::Flag_Used) == 0)
				declaration.m_Fields.Remove(field);
		}
	}

	bool	DescriptorBuild::SetupEvaluators(SParticleImplementationCache &implementation, const Nodegraph::CFrontendStageTable &programs)
	{
		// The bits are only ever ORed in below, so evaluators of an earlier build would stay
		// active without this reset.
		implementation.m_ActiveEvaluatorMask = 0;
		if (!implementation.m_WaitingStates.Resize(programs.Count()))
			return false;
		for (u32 r = 0; r < programs.Count(); ++r)
		{
			// Resize may keep states from an earlier build, so each row is cleared explicitly.
			implementation.m_WaitingStates[r] = SParticleImplementationCache::SWaitingStates();
			for (u32 slot = 0; slot < Nodegraph::SSimStageIRs::Slot__Count; ++slot)
			{
				// Rows share the mask: with slot 0 filled in row 0 and slots 0 and 2 filled in row
				// 1, the result is binary 101, that is 5.
				if (programs[r].m_IRs[slot] != nullptr)
					implementation.m_ActiveEvaluatorMask |= 1u << slot;
			}
		}
		return true;
	}
}
