// The effect oven: the object-file oven's bake with the effect's compile,
// its attribute export, dependencies and source handling in ProcessFile.
#include "RivudIrede_Oven_Particle.h"
#include "RivudIrede_AttributeExport.h"
#include "RivudIrede_BakeLog.h"
#include "RivudIrede_CompilerSwitches.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_StandaloneSource.h"

#include "pt_effect_compiler.h"
#include "ps_compile_targets.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_event_connection_map.h"
#include "ps_nodegraph_event_frontend.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_pin.h"
#include "ps_nodegraph_template_export.h"
#include "ps_renderer_material.h"
#include "ps_samplers.h"

#include "cp_message_stream.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_call_context.h"
#include "kr_message_stream.h"
#include "kr_path.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	namespace ParticleOven
	{
		// Adds an effect's own work to the object-file bake by replacing its ProcessFile step.
		// That step can make the source standalone, run a hook, compile the build versions, tell
		// dependencies and drop the source graphs, and it ends with the base step for editor
		// objects and paths. _Compile registers the back ends, then builds, links and caches one
		// version after another on a single effect object. The ParticleOven functions parse
		// version entries and collect build errors for it. GetAssetDependencies also builds the
		// effect, but without back ends.
		SEffectLoadCtl	SourceEffectLoadCtl()
		{
			SEffectLoadCtl	ctl;
			ctl.m_AllowUnbaked = true;
			ctl.m_AllowOtherPatch = true;
			ctl.m_AllowOtherBuild = true;
			ctl.m_IgnoreCoordinateSystem = true;
			ctl.m_ExpectedEncoding = SEffectLoadCtl::kEncoding_Any;
			return ctl;
		}

		// Reads an entry of the form "name: tag, tag". "Desktop: high, gpu" gives the name
		// "Desktop" and the tags "high" and "gpu", with the spaces around them trimmed. "Desktop"
		// alone succeeds without tags, and text after a second colon is ignored. Both outputs are
		// cleared first, so callers can reuse the same variables from entry to entry.
		bool	ParseBuildVersion(const CString &entry, CString &outName, TArray<CString> &outTags)
		{
			outName = CString();
			outTags.Clear();
			TArray<CString>	parts;
			if (!Strings::Split(entry, ':', parts) || parts.Empty())
				return false;
			outName = parts[0];
			if (parts.Count() < 2)
				return true;
			TArray<CString>	pieces;
			Strings::Split(parts[1], ',', pieces);
			for (CString &piece : pieces)
			{
				Strings::TrimStart(piece, " ");
				Strings::TrimEnd(piece, " ");
				outTags.PushBack(piece);
			}
			return true;
		}

		// Searches the entries in order for the named version. An entry that does not parse ends
		// the search with false, even if a later one would match. An empty version name matches
		// nothing. Whenever the result is false, outTags is empty.
		bool	BuildTagsOfVersion(const COvenBakeConfig_Particle &config, CStringView version, TArray<CString> &outTags)
		{
			outTags.Clear();
			CString			name;
			TArray<CString>	tags;
			for (const CString &entry : config.m_BuildVersions)
			{
				if (!ParseBuildVersion(entry, name, tags))
					return false;
				if (!version.Empty() && name.View() == version)
				{
					outTags = static_cast<TArray<CString>&&>(tags);
					return true;
				}
			}
			return false;
		}

		bool	ApplyConfigOptions(const COvenBakeConfig_Particle &config, SEffectBuildOptions &options, CMessageStream *messages)
		{
			// The mode is set before the switches, so the configured switches are applied on top
			// of it.
			options.SetMode(2);
			return ApplyCompilerSwitches(options, config.m_CompilerSwitches, messages);
		}

		// An entry named "Default" wins wherever it stands; otherwise the first name is taken.
		// "Low" and "Default" give "Default", "Low" and "High" give "Low", and no entries give an
		// empty name. An entry that does not parse ends the search with the first name found so
		// far.
		CString	PlayedBuildVersion(const COvenBakeConfig_Particle &config)
		{
			CString			first;
			CString			name;
			TArray<CString>	tags;
			for (const CString &entry : config.m_BuildVersions)
			{
				if (!ParseBuildVersion(entry, name, tags))
					break;
				if (name == "Default")
					return name;
				if (first.Empty())
					first = name;
			}
			return first;
		}

		// Counts every error but keeps only distinct, non-empty texts, up to kMaxErrorLines. Both
		// outputs add to what the caller passes in, so several streams can share one list and one
		// total.
		void	CollectErrorMessages(const CCompilerMessageStream &messages, TArray<CString> &kept, u32 &count)
		{
			for (const SCompilerMessage &m : messages.Messages())
			{
				if (m.m_Level != SCompilerMessageLevels::Error)
					continue;
				++count;
				if (kept.Count() < kMaxErrorLines && !m.m_Text.Empty() && !kept.Contains(m.m_Text))
					kept.PushBack(m.m_Text);
			}
		}

		void	CollectBuildErrors(const SEffectBuildResult &result, TArray<CString> &kept, u32 &count)
		{
			if (result.m_Messages != nullptr && result.m_Messages->HasErrors())
				CollectErrorMessages(*result.m_Messages, kept, count);
			// The same descriptor can turn up in several slots or in both maps. Remembering the
			// ones already read keeps their errors from being counted twice.
			TArray<const CParticleDescriptor*>	seen;
			auto	collect = [&](const CParticleDescriptor *d)
			{
				if (d == nullptr || d->m_Messages == nullptr || !d->m_Messages->HasErrors() || seen.Contains(d))
					return;
				seen.PushBack(d);
				CollectErrorMessages(*d->m_Messages, kept, count);
			};
			if (result.m_ConnectionMap != nullptr)
			{
				for (const CEventConnectionMap::SLayerSlot &slot : result.m_ConnectionMap->m_LayerSlots)
					collect(slot.m_Descriptor.Get());
			}
			if (result.m_ConnectionMapDebug != nullptr)
			{
				for (const Nodegraph::SLayerInstance &layer : result.m_ConnectionMapDebug->m_Layers)
					collect(layer.m_Descriptor.Get());
			}
		}

		void	PushBuildErrors(const SEffectBuildResult &result, CMessageStream &messages)
		{
			TArray<CString>	lines;
			u32				count = 0;
			CollectBuildErrors(result, lines, count);
			for (const CString &line : lines)
				messages.Error("%s", line.Str());
			// The remainder covers repeated and empty texts as well as those beyond the limit.
			// Five errors, two of them with the same text, print four lines and "... and 1 more"
			// if the limit allows four.
			if (count > lines.Count())
				messages.Error("... and %d more", s32(count - lines.Count()));
		}

		namespace
		{
			// The distinct paths of one walk, kept to the pack.
			struct SForward
			{
				TArray<CString>	m_Paths;

				// Skipped paths return true like added ones; false is left for a list that could
				// not grow.
				bool	Add(const SResourceDependency &dependency)
				{
					CString	path(dependency.m_Path);
					// Purified before the tests, so that duplicates and climbing paths are
					// recognized in their normalized form.
					CFilePath::Purify(path);
					if (path.Empty() || m_Paths.Contains(path))
						return true;
					// The paths come from the effect's file: none may name a file
					// beyond the pack.
					if (CFilePath::IsAbsolute(path.View()) || CFilePath::ClimbsAboveRoot(path.View()))
					{
						CBakeLog::Get().Print(1, "[Effect] dependency \"%s\" lies outside the pack root: ignored\n", dependency.m_Path.Str());
						return true;
					}
					return m_Paths.PushBack(path) != kInvalidIndex;
				}
			};
		}

		// The paths are collected completely before the first one is told, which makes each
		// distinct path reach the delegate once per call. Both callers link the compiled layers
		// beforehand.
		void	TellDependencies(const CParticleEffect &effect, const SBakeDependencyDelegate &dependencies)
		{
			if (dependencies.Empty())
				return;
			SForward	forward;
			effect.GatherResourceDependencies(TResourceDependencyCallback::Bind<SForward, &SForward::Add>(&forward));
			for (const CString &path : forward.m_Paths)
				dependencies(path);
		}

		// Registers one target per configured back end and fills entries, which the delegates
		// refer to. The caller owns that array and must keep it alive and unchanged in size while
		// the compiler is in use.
		bool	RegisterBackends(CEffectCompiler &compiler, CCookery &cookery, COvenBakeConfig_Particle &config, TArray<SParticleBackendEntry> &entries)
		{
			// The delegates point at the entries: the array never grows once filled.
			entries.Clear();
			if (!entries.Reserve(u64(config.m_BackendCompilers.Count()) + 1))
				return false;
			bool	cpuProvided = false;
			for (const auto &link : config.m_BackendCompilers)
			{
				COvenBakeConfig_ParticleCompiler	*element = link.Get();
				if (element == nullptr)
					continue;
				// A target outside the range from CPU_ISPC to Prospero becomes the CPU VM. That
				// element then stands in for the default target, which is not added again below.
				// An ISPC element does not count as such.
				u32	target = u32(element->m_Target);
				if (target < BackendTarget_CPU_ISPC || target > BackendTarget_Prospero)
				{
					target = BackendTarget_CPU_VM;
					cpuProvided = true;
				}
				SParticleBackendEntry	&entry = entries[entries.Emplace()];
				entry.m_Cookery = &cookery;
				entry.m_Config = &config;
				entry.m_Compiler = element;
				// An element with a compile delegate of its own is registered with that delegate
				// alone; the others go through ParticleBackends with their entry as the context.
				const bool	added = !element->m_CompileDelegate.Empty()
									? compiler.AddBackendTargetCallback(element->m_CompileDelegate, target, SBackendTarget::Flag_Default)
									: compiler.AddBackendTargetDelegates(CString(Compiler::GPUTargetName(target)), ParticleBackends::CompileDelegate(entry),
																		 ParticleBackends::KeyDelegate(entry), target, true, SBackendTarget::Flag_Default);
				if (!added)
					return false;
			}
			// With an empty list of back ends this default target is the only one.
			if (!cpuProvided && !compiler.AddBackendTarget(true, SBackendTarget::Flag_Default))
				return false;
			compiler.BindCacheCallbacks();
			return true;
		}

	}

	//----------------------------------------------------------------------------

	namespace
	{
		// The file's first object of exactly that class.
		CBaseObject	*FindExact(const CBaseObjectFile &file, const HBO::CHandler *handler)
		{
			for (const PBaseObject &object : file.Objects())
			{
				// Handlers are compared for identity, so an object of a derived class is passed
				// over. The callers' static_cast of the result rests on this.
				if (object != nullptr && object->GetHandler() == handler)
					return object.Get();
			}
			return nullptr;
		}

		u32		ErrorCount(const CMessageStream &messages)
		{
			u32	count = 0;
			for (u32 i = 0; i < messages.Count(); ++i)
				count += messages[i].m_Level == CMessageStream::Level_Error;
			return count;
		}

		// Every path of the effect's resources into the cookery's list.
		struct SGathering
		{
			CCookery		*m_Cookery;
			TArray<CString>	*m_List;

			bool	Add(const SResourceDependency &dependency) { return m_Cookery->AddAssetDependency(dependency.m_Path, *m_List, "Effect"); }
		};
	}

	bool	COven_Particle::CreateDefaultConfigIFN(const PBaseObjectFile &configFile)
	{
		return BakeConfigs::CreateDefaultConfigIFN(COvenBakeConfig_Particle::m_Handler, configFile);
	}

	COvenBakeConfig_Base	*COven_Particle::GatherGlobalConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out)
	{
		return BakeConfigs::GatherConfigs<COvenBakeConfig_Particle>(file, sourcePath, out);
	}

	COvenBakeConfig_Base	*COven_Particle::GatherAssetConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out)
	{
		return BakeConfigs::GatherConfigs<COvenBakeConfig_Particle>(file, sourcePath, out);
	}

	bool	COven_Particle::GetAssetDependencies(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile,
												 TArray<CString> &dependencies, TMemoryView<const CStringView> buildVersions)
	{
		CScopedCallContext	note("Get asset dependencies", sourcePath.Str());
		CCookery			&cookery = *m_Cookery;
		bool				loadedHere = false;
		PBaseObjectFile		file = _SourceInCookery(sourcePath, loadedHere);
		if (file == nullptr)
			return false;

		bool			ok = true;
		SBakeRoadAsset	asset;
		// The messages of the preparation are not passed on; the caller learns of a failure
		// through the result alone.
		CMessageStream	discarded;
		const SBakeFolders	folders;
		const SBakeDependencyDelegate	none;
		if (!_PrepareAsset(targets, sourcePath, configFile, 0, folders, none, asset, discarded))
			ok = false;
		const PParticleEffect	effect = ok ? CParticleEffect::LoadFromBaseObjectFile(file, ParticleOven::SourceEffectLoadCtl(), CStringView()) : PParticleEffect();
		if (effect != nullptr)
		{
			SGathering	gathering{ &cookery, &dependencies };
			const TResourceDependencyCallback	add = TResourceDependencyCallback::Bind<SGathering, &SGathering::Add>(&gathering);
			const CStringView	unnamed;
			// When no versions are asked for, one pass runs with an unnamed version, for which
			// BuildTagsOfVersion yields no tags.
			const TMemoryView<const CStringView>	versions = buildVersions.Empty() ? TMemoryView<const CStringView>(&unnamed, 1) : buildVersions;
			for (COvenBakeConfig_Base *chosen : asset.m_Chosen)
			{
				const COvenBakeConfig_Particle	*config = HBO::Cast<COvenBakeConfig_Particle>(chosen);
				for (const CStringView &version : versions)
				{
					SEffectBuildOptions	options;
					if (config != nullptr)
						ParticleOven::BuildTagsOfVersion(*config, version, options.m_BuildTags);
					SEffectCompilerConfig	compileConfig;
					compileConfig.m_BuildOptions = &options;
					SEffectBuildResult	result;
					// A version that fails to build makes the final result false but does not end
					// the loops, so the remaining versions still add their dependencies.
					if (!effect->SetCompilerConfig(compileConfig) || !effect->BuildConnectionMapFromSource(result, true) || result.HasErrors())
						ok = false;
					else
					{
						effect->LinkCompiledLayers(result);
						ok &= effect->LoadConnectionMap(version, true);
						ok &= effect->GatherResourceDependencies(add);
					}
					// The same effect is built again for the next version or configuration, so
					// what this pass compiled must go first, after a failure too.
					effect->ClearCompiledState();
				}
			}
		}
		if (loadedHere)
			file->Unload();
		return ok;
	}

	//----------------------------------------------------------------------------

	bool	COven_Particle::ProcessFile(PBaseObjectFile &file, COvenBakeConfig_HBO &hboConfig, CMessageStream &messages, const SBakeDependencyDelegate &dependencies)
	{
		COvenBakeConfig_Particle	*config = HBO::Cast<COvenBakeConfig_Particle>(&hboConfig);
		// Without an effect configuration, only the base step applies.
		if (config == nullptr || file == nullptr)
			return COven_HBO::ProcessFile(file, hboConfig, messages, dependencies);
		// Errors of earlier targets in the same messages are theirs.
		const u32	errorsAtStart = ErrorCount(messages);
		if (config->m_SourceConfig == COvenBakeConfig_Particle::StandaloneSource && !StandaloneSource::MakeStandaloneSource(*file, messages))
			return false;
		// Runs whether or not the configuration compiles, so caches saved in the source are not
		// carried over. It has to precede _Compile, which fills new ones.
		if (CParticleEffect *effect = static_cast<CParticleEffect*>(FindExact(*file, CParticleEffect::m_Handler)))
			effect->ClearLayerGraphCompileCaches();
		// The hook comes before the compile, so what it changes in the file is compiled too. Its
		// refusal fails the target.
		if (!m_PreProcess.Empty() && !m_PreProcess.m_Function(m_PreProcess.m_Object, *m_Cookery, file, *config, messages))
			return false;
		bool	compiled = false;
		if (config->m_Compile)
		{
			// Compile_Failed ends the target. Compile_FailedQuietly lets the bake go on with
			// compiled still false, so the dependencies are then told by _TellDependencies below.
			const ECompile	result = _Compile(file, *config, messages, dependencies, errorsAtStart);
			if (result == Compile_Failed)
				return false;
			compiled = result == Compile_Done;
		}
		if (!compiled && !dependencies.Empty())
			_TellDependencies(file, dependencies);
		// The source goes only after the compile and the dependency build, since both start from
		// the graphs removed here.
		if (config->m_SourceConfig == COvenBakeConfig_Particle::NoSource)
			_RemoveSource(file, messages);
		// Its dependencies are the effect's, told above.
		COven_HBO::ProcessFile(file, *config, messages, SBakeDependencyDelegate());
		return true;
	}

	COven_Particle::ECompile	COven_Particle::_Compile(PBaseObjectFile &file, COvenBakeConfig_Particle &config, CMessageStream &messages,
														 const SBakeDependencyDelegate &dependencies, u32 errorsAtStart)
	{
		CEffectCompiler	compiler;
		if (!compiler.SetupBytecodeCache(file->Path(), m_Cookery->FileSystem()))
		{
			messages.Error("could not set up the bytecode cache");
			return Compile_Failed;
		}
		TArray<SParticleBackendEntry>	entries;
		if (!ParticleOven::RegisterBackends(compiler, *m_Cookery, config, entries))
		{
			messages.Error("could not set up the back-end compilers");
			return Compile_Failed;
		}

		const PParticleEffect	effect = CParticleEffect::LoadFromBaseObjectFile(file, ParticleOven::SourceEffectLoadCtl(), CStringView());
		if (effect == nullptr)
		{
			messages.Error("unable to load the effect");
			return Compile_Failed;
		}
		// Registered before the first link so that each version's link can export. It is paired
		// with the removal near the end; the early returns above come before it and need none.
		AttributeExport::RegisterCallback(*effect);
		SEffectBuildOptions	options;
		// The result is not tested here. An error it adds to messages still fails the compile
		// through the count at the end.
		ParticleOven::ApplyConfigOptions(config, options, &messages);
		SEffectCompilerConfig	compileConfig;
		// The configuration keeps a pointer to options, so the tags parsed for each version below
		// reach the next build without setting this again.
		compileConfig.m_BuildOptions = &options;
		SEffectBuildResult		result;

		bool	failed = false;
		bool	endedEarly = false;
		// One version: build, back ends, link (with the export), its compile
		// cache, its dependencies.
		auto	compileVersion = [&](CStringView name)
		{
			// The steps depend on each other, so the first failure skips the rest. Only a warning
			// is given here; the errors of the build are reported once, after the last version.
			if (effect->SetCompilerConfig(compileConfig) && effect->BuildConnectionMapFromSource(result, true) &&
				effect->CompileLayerBackends(compiler.BuildArgs(), result, true))
			{
				effect->LinkCompiledLayers(result);
				effect->FillLayerGraphCompileCache(compiler.BuildArgs(), name);
				ParticleOven::TellDependencies(*effect, dependencies);
				return;
			}
			messages.Warning("failed serializing some compile caches");
			failed = true;
		};
		if (config.m_BuildVersions.Empty())
			compileVersion(CStringView());
		else
		{
			TArray<CString>	registered;
			registered.Reserve(config.m_BuildVersions.Count());
			CString	name;
			for (const CString &entry : config.m_BuildVersions)
			{
				// The tags are parsed straight into the build options and replace those of the
				// entry before: after "Low: a", the entry "High: b" builds with "b" alone.
				if (!ParticleOven::ParseBuildVersion(entry, name, options.m_BuildTags))
				{
					endedEarly = true;
					break;
				}
				// The first entry of a name wins. A later one is skipped even if its tags differ.
				if (registered.Contains(name))
				{
					messages.Warning("build version '%s' was already registered, ignoring", name.Str());
					continue;
				}
				registered.PushBack(name);
				effect->ClearCompiledState();
				compileVersion(name.View());
			}
			failed |= endedEarly;
		}
		// Versions cut short by an entry without a name: a failed compile,
		// whatever the last build said.
		if (!endedEarly && result.HasErrors())
		{
			messages.Error("failed compiling effect");
			ParticleOven::PushBuildErrors(result, messages);
			failed = true;
		}
		AttributeExport::UnregisterCallback(*effect);
		// Only errors added since ProcessFile began count. With 3 at the start and 3 now, a failed
		// version gives Compile_FailedQuietly; with 4 now, the answer is Compile_Failed whatever
		// the flag says.
		if (ErrorCount(messages) != errorsAtStart)
			return Compile_Failed;
		return failed ? Compile_FailedQuietly : Compile_Done;
	}

	// Builds and links the effect without back ends, for files whose compile was off or did not
	// finish. It uses default options, without tags, and the unnamed version. If a step fails,
	// nothing is told and no message is given.
	void	COven_Particle::_TellDependencies(const PBaseObjectFile &file, const SBakeDependencyDelegate &dependencies)
	{
		CParticleEffect	*effect = static_cast<CParticleEffect*>(FindExact(*file, CParticleEffect::m_Handler));
		if (effect == nullptr)
			return;
		// Holds a reference for the whole build, since the search returned only a raw pointer into
		// the file.
		const PParticleEffect	hold(effect);
		SEffectBuildOptions		options;
		SEffectCompilerConfig	compileConfig;
		compileConfig.m_BuildOptions = &options;
		SEffectBuildResult	result;
		if (!effect->SetCompilerConfig(compileConfig) || !effect->BuildConnectionMapFromSource(result, true) || result.HasErrors())
			return;
		effect->LinkCompiledLayers(result);
		if (effect->LoadConnectionMap(CStringView(), true))
			ParticleOven::TellDependencies(*effect, dependencies);
	}

	void	COven_Particle::_RemoveSource(const PBaseObjectFile &file, CMessageStream &messages)
	{
		const PParticleEffect	effect = CParticleEffect::LoadFromBaseObjectFile(file, ParticleOven::SourceEffectLoadCtl(), CStringView());
		if (effect != nullptr)
		{
			// Compiled state is cleared before the layer graph is deleted along with its nodes.
			effect->ClearCompiledState();
			if (effect->m_LayerGraph != nullptr)
				CParticleNodeGraph::DeleteWithNodes(effect->m_LayerGraph.Get());
		}
		// Graphs and materials caches, until a pass finds no graph (a graph's
		// nodes may hold further graphs). Each pass works on a snapshot of the
		// file's list: a removal does not move what the pass has still to see.
		TArray<PBaseObject>	objects;
		// If a pass deletes a graph and another comes to light, the next pass takes it; the loop
		// ends after a pass that deletes none. Removing a materials cache does not ask for another
		// pass. The snapshot's references keep removed objects alive, so File() can still be asked
		// of them.
		for (bool destroyed = true; destroyed; )
		{
			destroyed = false;
			if (!objects.Copy(file->Objects()))
				return;
			for (const PBaseObject &object : objects)
			{
				if (object->File() != file.Get())
					continue;		// went with an earlier graph
				if (CParticleNodeGraph *graph = HBO::Cast<CParticleNodeGraph>(object.Get()))
				{
					CParticleNodeGraph::DeleteWithNodes(graph);
					destroyed = true;
				}
				else if (CEffectMaterialsCache *cache = HBO::Cast<CEffectMaterialsCache>(object.Get()))
					cache->Destroy();
			}
		}
		// What no graph holds any more.
		if (!objects.Copy(file->Objects()))
			return;
		for (const PBaseObject &object : objects)
		{
			CBaseObject	*o = object.Get();
			if (o->File() != file.Get())
				continue;
			// Template exports and attribute declarations go only if private, and without a
			// warning. Nodes, pins and graphs still here have lost their graph and go with a
			// warning, except sampler data nodes and the pins they own, which stay. Objects of
			// other classes are left in the file.
			bool	remove = false;
			bool	dangling = false;
			if (CParticleNodeTemplateExport *e = HBO::Cast<CParticleNodeTemplateExport>(o))
				remove = e->m_IsPrivate;
			else if (HBO::Cast<CParticleNode>(o) != nullptr)
				dangling = HBO::Cast<CParticleNodeSamplerData>(o) == nullptr;
			else if (CParticleNodePinAbstract *pin = HBO::Cast<CParticleNodePinAbstract>(o))
				dangling = HBO::Cast<CParticleNodeSamplerData>(pin->Owner()) == nullptr;
			else if (HBO::Cast<CParticleNodeGraph>(o) != nullptr)
				dangling = true;
			else if (CParticleAttributeDeclarationAbstract *d = HBO::Cast<CParticleAttributeDeclarationAbstract>(o))
				remove = d->m_IsPrivate;
			if (dangling)
				messages.Warning("cleaning up dangling nodegraph node: %s %08X", o->HandlerName().Str(), o->UID());
			if (remove || dangling)
				o->RemoveFromFile();
		}
	}
}
