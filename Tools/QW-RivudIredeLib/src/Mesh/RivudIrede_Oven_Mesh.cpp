// The mesh oven: its road over three outputs, its up-to-date test, and the
// production step (import or generation, acceleration structures, write).
#include "RivudIrede_Oven_Mesh.h"
#include "RivudIrede_AssetGeneratorGeometry.h"
#include "RivudIrede_BakeLog.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_ObjectFiles.h"

#include "ge_mesh_kdtree.h"
#include "ge_mesh_tetrahedralizer.h"
#include "hbo_context.h"
#include "kr_call_context.h"
#include "kr_path.h"
#include "kr_profiler_scope.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	// Prints the codec's messages to the bake log at once and drops those below a warning. Nothing
	// is recorded here, so an error reported this way does not fail a target; Produce judges that
	// by the separate message stream it hands to the import.
	void	CMeshCodecMessageStreamBaker::Report(s32 level, const CString &text)
	{
		// The comparison is >= so that a level more severe than an error also gets the error
		// prefix, while the log still receives the original level.
		if (level >= CMessageStream::Level_Error)
			CBakeLog::Get().Print(level, "ERROR:     Mesh Importer ERROR: %s\n", text.Str());
		else if (level == CMessageStream::Level_Warning)
			CBakeLog::Get().Print(level, "WARNING:     Mesh Importer WARNING: %s\n", text.Str());
	}

	// Names the geometry output of a source. A qwan or qwsa source already has the form of an
	// animation or skeleton output and keeps its path; any other gets an extension added, so
	// rock.fbx becomes rock.fbx.ruvo.
	CString	COven_Mesh::GetOutputPath(const CString &sourceFileName)
	{
		const CStringView	extension = CFilePath::ExtensionView(sourceFileName.View());
		if (extension == CStringView("qwan") || extension == CStringView("qwsa"))
			return sourceFileName;
		// The source's extension stays in the name: sources of one stem in one
		// folder (rock.fbx, rock.glb, rock.qwgo) each keep their own mesh, where
		// stripping it would have the last bake replace the others'.
		CString	name(sourceFileName);
		// The 5 is the length of ".ruvo" without its terminator and has to change with the text.
		name.Append(".ruvo", 5);
		return name;
	}

	// Only the kind is named for the shared road; the remaining members keep their defaults.
	CBakeRoadOven::SRoad	COven_Mesh::_Road() const
	{
		return SRoad{ .m_Kind = "Mesh" };
	}

	namespace
	{
		// Indexes the parallel arrays of paths, times, extensions and cached files. OutputCount is
		// both their size and the "no output" answer of AnimationOutput. _RelativeOutputs takes an
		// array of exactly 3, so a further output has to change that signature as well.
		enum EOutput : u32 { Output_Geometry = 0, Output_Animation = 1, Output_Skeleton = 2, OutputCount = 3 };

		// Ignores case, so ROCK.QWGO is treated as a generator file too.
		bool	IsGeneratorFile(const CString &path) { return Strings::EndsWithNoCase(path.Str(), ".qwgo"); }

		// JoinString changes its first argument in place, so the join works on a copy and both
		// inputs stay as they were.
		CString	Joined(const CString &a, const CString &b)
		{
			CString	r(a);
			CFilePath::JoinString(r, b);
			return r;
		}

		// The directory itself or one below it.
		bool	DirectoryInside(const CString &outputDir, const CString &directory)
		{
			// Works on copies because Purify rewrites its argument. Without it, two spellings of
			// one directory would not compare equal.
			CString	a(outputDir), b(directory), unused;
			CFilePath::Purify(a);
			CFilePath::Purify(b);
			// Equality is tested apart because the directory may be the output directory itself,
			// as with flat output, where the base is ".". A path that climbs above its root is
			// refused even when both sides match. The purified path that OutputPathInside gives
			// back is not needed here.
			return (!b.Empty() && a == b && !CFilePath::ClimbsAboveRoot(b.View())) || BakeRoad::OutputPathInside(outputDir, directory, unused);
		}

		// The target's animation output: the skeleton file when the skeleton is
		// imported, else the animation file; none without animation.
		u32		AnimationOutput(const COvenBakeConfig_Mesh &config)
		{
			// Callers must compare the result with OutputCount before using it as an index.
			// Animation with skeleton gives 2, animation alone gives 1, and a skeleton without
			// animation gives 3, no output.
			return !config.m_ImportAnimation ? u32(OutputCount) : config.m_ImportSkeleton ? u32(Output_Skeleton) : u32(Output_Animation);
		}

		// The mesh file stores 16-bit positions and normals only from 16-byte
		// slots: a generated mesh's packed triplets move into slots (their
		// values kept) when the configuration asks for those forms.
		bool	SlotTripletsForStoredForms(CMeshNew &mesh, const SMeshStreamFormats &formats)
		{
			CMeshVStream		&vs = mesh.Streams().m_VStream;
			// A copy of the declaration: the loop edits only this one, and the mesh's own streams
			// change at the single Reformat at the end. A failure inside the loop therefore leaves
			// the mesh as it was.
			SVertexDeclaration	declaration(vs.m_Descriptor);
			bool				changed = false;
			for (u32 semantic : { u32(VertexSemantic_Position), u32(VertexSemantic_Normal) })
			{
				const u32	choice = semantic == VertexSemantic_Position ? formats.m_Positions : formats.m_Normals;
				const u32	stream = declaration.FindStream(semantic);
				// A stream needs a slot only when it exists and is to be stored in 16 bits.
				// Positions at F32 (7) or normals at None (8) are passed over and stay packed.
				if ((choice != SMeshStreamFormats::Stored_U16 && choice != SMeshStreamFormats::Stored_F16) || stream == g_InvalidVertexStreamIndex)
					continue;
				const u32	code = declaration.Code(stream);
				// Only packed triplets are moved; a stream with another component count, or one
				// already in slots, needs no change.
				if (VertexStreamCode::ComponentCount(code) != 3 || VertexStreamCode::IsAligned(code))
					continue;
				// The declaration is replaced as a whole: its codes are copied out, one is
				// changed, and the full list is assigned back.
				TArray<u32>	codes;
				if (!codes.Copy(declaration.View()))
					return false;
				// Adds only the alignment flag, so the stream's element type and component count
				// stay the same.
				codes[stream] = code | VertexStreamCode::kAlignedFlag;
				if (!declaration.Assign(codes.Data(), codes.Count()))
					return false;
				changed = true;
			}
			// Nothing to change counts as success and spares the reformat. Otherwise the vertex
			// data is rewritten once for both streams, and an interleaved layout stays
			// interleaved.
			return !changed || vs.Reformat(declaration, vs.m_Descriptor.IsInterleaved());
		}

		// Kd-tree, surface sampling, mapping and summaries of every batch of a
		// generated mesh.
		void	BuildMeshStructures(CResourceMesh &resource, const COvenBakeConfig_Mesh &config, const char *targetName, CMessageStream &messages)
		{
			for (const PResourceMeshBatch &batch : resource.BatchesOfSubMesh(kInvalidIndex))
			{
				// Batches without a mesh are passed over, so one empty batch does not keep the
				// others from getting their structures.
				if (batch == nullptr || batch->m_Mesh == nullptr)
					continue;
				CMeshNew	&mesh = *batch->m_Mesh;
				// Done before the structures are built, since it may rewrite the vertex streams
				// they are built from. A failure here, as with each structure below, is only a
				// warning: the batch goes on and the target does not fail for it.
				if (!SlotTripletsForStoredForms(mesh, SMeshStreamFormats{ config.m_GeometryCompression, config.m_Positions, config.m_Normals, config.m_Tangents, config.m_Texcoords }))
					messages.Warning("[Mesh][%8s] Failed preparing the mesh streams for their stored forms", targetName);
				if (config.m_WriteKdTree)
				{
					// Each setting comes from the configuration except the number of split
					// candidates, which is fixed at 32 and has no field.
					SKdTreeBuildConfig	settings;
					settings.m_Flags = config.m_KdTree_FastBuild ? u32(SKdTreeBuildConfig::Flag_FastBuild) : 0u;
					settings.m_LeafThreshold = config.m_KdTree_MaxNodeVerticesBeforeSplit;
					settings.m_SplitCandidates = 32;
					settings.m_MaxDepth = config.m_KdTree_MaxDepth;
					settings.m_MinNodeExtent = config.m_KdTree_MinNodeExtent;
					settings.m_NodeTraversalCost = config.m_KdTree_NodeTraversalCost;
					settings.m_TriangleIntersectionCost = config.m_KdTree_TriangleIntersectionCost;
					mesh.BuildKdTree(settings, true);
					// The outcome is read from the tree itself: none after the build means the
					// build failed. The accessor gives a const pointer, and the cast lets the
					// storage flags be set on the mesh's own tree.
					CMeshKdTree	*tree = const_cast<CMeshKdTree*>(mesh.KdTree());
					// The two lowest flag bits hold the compression; the mask clears them and
					// keeps the rest. With flags 13 (binary 1101) and compression 2, 13 & ~3 is
					// 12, and 12 | 2 gives 14 (binary 1110).
					if (tree != nullptr)
						tree->SetStorageFlags((tree->StorageFlags() & ~3u) | (config.m_KdTree_Compression & 3u));
					else
						messages.Warning("[Mesh][%8s] KdTree build failed", targetName);
				}
				if (config.m_WriteAccelSampling && !mesh.EnsureSurfaceSamplingStructs(false))
					messages.Warning("[Mesh][%8s] Failed building mesh surface-sampling acceleration structures", targetName);
				if (config.m_WriteAccelUV2PC)
				{
					// These settings carry the same fields that ToImportConfig passes to the
					// importer, here for the build on the finished mesh.
					SUV2PCBuildSettings	settings;
					settings.MaxDepth = config.m_AccelUV2PC_MaxDepth;
					settings.MaxLeafTriangles = config.m_AccelUV2PC_MaxLeafTriangles;
					settings.CellToTriMaxReduction = config.m_CellToTriMaxReduction;
					settings.MinChildTriangleReductionFactor = config.m_MinChildTriangleReductionFactor;
					settings.QueryCost_NodeTraversal = config.m_QueryCost_NodeTraversal;
					settings.QueryCost_TriangleIntersect = config.m_QueryCost_TriangleIntersect;
					settings.QueryCost_AverageTriIterationFraction = config.m_QueryCost_AverageTriIterationFraction;
					settings.SortLargestTriangleFirst = config.m_SortLargestTriangleFirst;
					if (!mesh.EnsureUVToPCoordsStructs(settings, true))
						messages.Warning("[Mesh][%8s] Failed building mesh uv-to-pcoords acceleration structure", targetName);
				}
				// Runs once per batch after the optional builds, whichever of them were asked for
				// or failed.
				mesh.SetupRuntimeStructs(false, false);
			}
		}

		// Fills the mesh with tetrahedra through a chain of steps that stops at the first failure.
		// The extracted arrays belong to this function, which frees them on success and on failure
		// alike.
		bool	Tetrahedralize(CMeshNew &mesh, u32 maxTetras)
		{
			CTetrahedralizer	tetrahedralizer;
			// Both array pointers start as null because the chain may stop before the extraction
			// sets them, and they are freed in either case. The count is in indices: 1000
			// tetrahedra give 4000.
			u32					*tetras = nullptr, indexCount = 0;		// four indices per tetrahedron
			CMeshNew::SWeightedVertex	*weighted = nullptr;
			u32					weightedCount = 0;
			bool	ok = tetrahedralizer.Setup(mesh) && tetrahedralizer.Tetrahedralize(maxTetras) &&
						 tetrahedralizer.ExtractTetrahedra(tetras, indexCount) && tetrahedralizer.ExtractWeightedVertices(weighted, weightedCount);
			if (ok)
				ok = mesh.SetTetrahedra(TMemoryView<const u32>(tetras, indexCount), TMemoryView<const CMeshNew::SWeightedVertex>(weighted, weightedCount));
			// The frees come after SetTetrahedra, which reads the arrays through views.
			Mem::_RawFree(tetras);
			Mem::_RawFree(weighted);
			tetrahedralizer.Clear();
			return ok;
		}

		// Gives each batch its volume sampling structures, generating tetrahedra first where the
		// mesh has none.
		void	BuildVolumeStructures(CResourceMesh &resource, const COvenBakeConfig_Mesh &config, const char *targetName, CMessageStream &messages)
		{
			for (const PResourceMeshBatch &batch : resource.BatchesOfSubMesh(kInvalidIndex))
			{
				if (batch == nullptr || batch->m_Mesh == nullptr)
					continue;
				CMeshNew	&mesh = *batch->m_Mesh;
				// A mesh that already has tetrahedra keeps them, and the estimate is then not
				// used. If generating them fails, the sampling structures are not tried, so one
				// warning covers both steps.
				if ((mesh.Tetrahedra().Empty() && !Tetrahedralize(mesh, config.m_MaxTetrasEstimation)) || !mesh.EnsureVolumeSamplingStructs(false))
					messages.Warning("[Mesh][%8s] Failed building mesh volume-sampling acceleration structures", targetName);
			}
		}
	}

	// Gets a mesh by generator or by import, adds the structures the configuration asks for, and
	// writes the outputs. It returns false when the source is refused or the write fails; a source
	// that holds nothing to bake is a success without output. Generator files need the import
	// configuration too, for its stream formats.
	bool	COven_Mesh::Produce(const COvenBakeConfig_Mesh &config, const char *targetName, const CString &sourcePath, const CString &outputRoot,
								const CString &geometryTarget, const SOutputs &outputs, CMessageStream &messages)
	{
		CCookery		&cookery = *m_Cookery;
		HBO::CContext	*context = cookery.HBOContext();
		SMeshImportConfig	importConfig;
		config.ToImportConfig(sourcePath, importConfig);
		// Set after ToImportConfig, whose Init would otherwise reset it.
		importConfig.m_Context = context;
		PMeshImportOut	imported;
		if (IsGeneratorFile(sourcePath))
		{
			// A file that cannot be read, or a generator that refuses its mesh,
			// fails the target, as a source image or field that cannot be read
			// does; so does a file with a value its reader could not read
			// (that field at its default: another mesh than it says). A file
			// without a generator has nothing to bake.
			CMessageStream			loadMessages;
			// Loading uses a message stream of its own, so that HasErrors below speaks of this
			// file alone and not of errors already in messages. Without a context no file is
			// loaded, which is treated like an unreadable one.
			const PBaseObjectFile	file = context != nullptr ? context->LoadFileFromPath(sourcePath, false, nullptr, &loadMessages) : PBaseObjectFile();
			messages.Append(loadMessages);
			const bool				unread = file != nullptr && loadMessages.HasErrors();
			CAssetGeneratorGeometry	*generator = file != nullptr && !unread ? HBO::Cast<CAssetGeneratorGeometry>(file->FindFirstObjectOfKind(CAssetGeneratorGeometry::m_Handler).Get()) : nullptr;
			// Starts as refused when the file is missing or was read with errors; in the remaining
			// cases only Generate can set it. A file without a generator thus ends with no mesh
			// and no refusal, and the target succeeds with nothing written.
			bool					refused = file == nullptr || unread;
			const PResourceMesh		mesh = generator != nullptr ? generator->Generate(messages, &refused) : PResourceMesh();
			if (refused)
			{
				// Adds the reason for a file that loaded with errors; the general failure message
				// follows in each case.
				if (unread)
					messages.Error("[Mesh][%8s] \"%s\" %s", targetName, sourcePath.Str(), BakeObjectFiles::ReadLosses(loadMessages));
				messages.Error("[Mesh][%8s] failed generating source mesh \"%s\"", targetName, sourcePath.Str());
				return false;
			}
			// A generated mesh has no name of its own: it is named after its
			// source, which the baked file then stores, so that a bake of it
			// found later tells what it was baked from.
			for (const PResourceMeshBatch &batch : mesh != nullptr ? mesh->Batches() : TMemoryView<const PResourceMeshBatch>())
			{
				if (batch != nullptr && batch->m_Mesh != nullptr && batch->m_Mesh->Name().Empty())
					batch->m_Mesh->SetName(sourcePath);
			}
			// Wraps the generated mesh in the same type an import returns, with empty animation
			// and skeleton files, so the steps below need not know where the mesh came from.
			if (mesh != nullptr)
				imported = Mem::New<CMeshImportOut>(mesh, PBaseObjectFile(), PBaseObjectFile(), importConfig.m_StreamFormats, CCoordinateFrame::GlobalFrame(), nullptr);
		}
		else
		{
			// A codec that says why it imported nothing could not read the
			// source: that fails the target as a generator's refusal does.
			CMeshCodecMessageStreamBaker	codecMessages;
			// Separate from messages so that the test below sees only this import's errors; they
			// are appended to the caller's stream either way.
			CMessageStream					importMessages;
			imported = CMeshImportOut::Init(importConfig, &codecMessages, importMessages);
			messages.Append(importMessages);
			// Both conditions are needed: no result without an error means there was nothing to
			// import, and a result that came with errors is still baked.
			if (imported == nullptr && importMessages.HasErrors())
			{
				messages.Error("[Mesh][%8s] failed importing source mesh \"%s\"", targetName, sourcePath.Str());
				return false;
			}
		}
		// Reached for a generator file that gave no mesh without refusing, and for an import that
		// gave nothing without an error.
		if (imported == nullptr)
			return true;
		// Generated and imported meshes alike get the structures the
		// configuration asks for.
		if (imported->m_Mesh != nullptr)
			BuildMeshStructures(*imported->m_Mesh, config, targetName, messages);
		// Tetrahedra are generated only if their sampling structures are to be stored as well.
		// This runs after BuildMeshStructures, so it works on the streams in their final layout.
		if (config.m_GenerateTetras && config.m_WriteVolumeSamplingAccel && imported->m_Mesh != nullptr)
			BuildVolumeStructures(*imported->m_Mesh, config, targetName, messages);
		// Without a geometry target nothing is written in the geometry's place.
		if (geometryTarget.Empty())
			imported->m_Mesh = nullptr;
		// The geometry path is passed even when no geometry is wanted; clearing the mesh just
		// above is what keeps it from being written.
		return imported->Write(cookery.FileSystem(), outputs.m_Geometry, outputs.m_Animation, outputs.m_Skeleton, messages, outputRoot);
	}

	// Used by both Bake and _ProduceTarget, so the two agree on where the files go. The geometry
	// path is taken as given, while the animation and skeleton are named by the source's stem:
	// props/rock.fbx gives props/rock.qwan and props/rock.qwsa, unless the name is remapped.
	void	COven_Mesh::_RelativeOutputs(const CString &sourcePath, const CString &relativeGeometry, CString (&outRelative)[3]) const
	{
		const CCookery	&cookery = *m_Cookery;
		// Flat output drops the source's folders, so props/rock.fbx is then placed directly in the
		// target's directory.
		const CString	base((cookery.Flags() & BakeFlag_FlatOutput) != 0 ? CStringView(".", 1) : CFilePath::DirectoryView(sourcePath.View()));
		const CString	stem(CFilePath::StripExtensionView(CFilePath::FilenameView(sourcePath.View())));
		outRelative[Output_Geometry] = relativeGeometry;
		// Only the file name goes through the remapping; the folder is joined afterwards and stays
		// as it is.
		outRelative[Output_Animation] = Joined(base, cookery.RemapOutputPath(CString::Format("%s.qwan", stem.Str())));
		outRelative[Output_Skeleton] = Joined(base, cookery.RemapOutputPath(CString::Format("%s.qwsa", stem.Str())));
	}

	bool	COven_Mesh::_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages)
	{
		// The oven's own Bake produces its targets; a walk of the whole road
		// reaches this with the geometry's output placed, and the animation's
		// and skeleton's where that Bake puts them.
		const COvenBakeConfig_Mesh	&config = *static_cast<const COvenBakeConfig_Mesh*>(target.m_Config);
		CString	relative[OutputCount];
		_RelativeOutputs(target.m_SourcePath, target.m_Asset->m_RelativeOutput, relative);
		SOutputs	outputs;
		outputs.m_Geometry = target.m_OutputPath;
		// Lets the loop fill the two side outputs by index. Output_Animation is 1, so it is
		// subtracted: animation goes to slot 0 and skeleton to slot 1.
		CString	*const	sides[] = { &outputs.m_Animation, &outputs.m_Skeleton };
		for (u32 i = Output_Animation; i < OutputCount; ++i)
		{
			const CString	joined = Joined(target.m_Target->m_OutputDir, relative[i]);
			// Both checks and resolves: the accepted path is written into the side output. Both
			// sides are checked even if the configuration imports no animation.
			if (!BakeRoad::OutputPathInside(target.m_Target->m_OutputDir, joined, *sides[i - Output_Animation]))
			{
				messages.Error("[Mesh][%8s] output path \"%s\" lies outside the output directory \"%s\"", target.m_Target->m_Name.Str(), joined.Str(),
							   target.m_Target->m_OutputDir.Str());
				return false;
			}
		}
		// An empty geometry target is how Produce learns that no geometry is to be written; the
		// paths in outputs stay filled.
		return Produce(config, target.m_Target->m_Name.Str(), target.m_SourcePath, target.m_Target->m_OutputDir,
					   config.m_ImportGeometry ? outputs.m_Geometry : CString(), outputs, messages);
	}

	// True only if each output the configuration wants exists and the oldest existing output is
	// newer than the asset's inputs, its dependencies and their configuration files. Any doubt
	// gives false, which costs a bake but does not keep a stale file.
	bool	COven_Mesh::_IsUpToDate(const SBakeRoadAsset &asset, const COvenBakeConfig_Mesh &config, const SOutputs &outputs, CMessageStream &messages)
	{
		IFileSystem	*fileSystem = m_Cookery->FileSystem();
		SFileTimes	times[OutputCount];
		fileSystem->FileTimestamps(outputs.m_Geometry, times[Output_Geometry], true);
		fileSystem->FileTimestamps(outputs.m_Animation, times[Output_Animation], true);
		fileSystem->FileTimestamps(outputs.m_Skeleton, times[Output_Skeleton], true);
		const bool	geometryMissing = config.m_ImportGeometry && times[Output_Geometry].Empty();
		// The same choice as AnimationOutput makes: with the skeleton imported, the skeleton file
		// is expected and a missing animation file does not matter.
		const bool	animationMissing = config.m_ImportAnimation && !config.m_ImportSkeleton && times[Output_Animation].Empty();
		const bool	skeletonMissing = config.m_ImportAnimation && config.m_ImportSkeleton && times[Output_Skeleton].Empty();
		if (geometryMissing || animationMissing || skeletonMissing)
		{
			messages.Warning("[Mesh] Cannot determine if mesh outputs are missing:%s%s%s", geometryMissing ? " qwmm" : "", animationMissing ? " qwan" : "",
							 skeletonMissing ? " qwsa" : "");
			return false;
		}
		// The oldest output that exists.
		const SFileTimes	combined = SFileTimes::Min(SFileTimes::Min(times[Output_Geometry], times[Output_Animation]), times[Output_Skeleton]);
		// The times are empty when none of the three files exists, which gets this far only if the
		// configuration wants none of them; such a target is baked each time. The inputs are
		// tested first, since the dependencies below take more work to gather.
		if (combined.Empty() || !IsOutputTimeUpToDate(combined, asset.m_Inputs.View()))
			return false;

		TArray<CString>	dependencies;
		CMeshImportOut::GatherDependencies(m_Cookery->ResourceManager(), &dependencies, asset.m_SourcePath, false);
		HBO::CContext	*context = m_Cookery->HBOContext();
		// A generator file may refer to other files, so it is loaded to collect them. A change in
		// one of those then leads to a new bake even when the generator file itself is untouched.
		if (IsGeneratorFile(asset.m_SourcePath) && context != nullptr)
		{
			CMessageStream			loadMessages;
			const PBaseObjectFile	file = context->LoadFileFromPath(asset.m_SourcePath, false, nullptr, &loadMessages);
			if (file != nullptr)
				m_Cookery->GatherFileDependencies(*file, dependencies);
		}
		for (const CString &dependency : dependencies)
		{
			// A dependency's own configuration file counts along with it, since a change there can
			// alter the result as well.
			SFileTimes	merged, configTimes;
			fileSystem->FileTimestamps(dependency, merged, false);
			fileSystem->FileTimestamps(BakeConfigs::PerAssetConfigPath(dependency), configTimes, false);
			merged.Merge(configTimes);
			// Equal times count as out of date: an output written at 100 is kept for a dependency
			// written at 99, but baked again for one written at 100, as the order of the two
			// writes cannot be told.
			if (merged.m_LastWrite >= combined.m_LastWrite)
				return false;
		}
		return true;
	}

	// Bakes one source for each target. The output names and cached files are worked out once;
	// each target then goes through path checks, the up-to-date test, removal of old outputs, the
	// PreBake line, a cache copy or Produce, and the PostBake line. Forcing skips both the
	// up-to-date test and the cache.
	bool	COven_Mesh::Bake(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile, u32 bakeFlags,
							 const SBakeFolders &folders, CMessageStream &messages, const SBakeDependencyDelegate &dependencies)
	{
		QW_PROFILE_SCOPE("Bake asset");
		CScopedCallContext	note("Bake asset", sourcePath.Str());
		SBakeRoadAsset		asset;
		if (!_PrepareAsset(targets, sourcePath, configFile, bakeFlags, folders, dependencies, asset, messages))
			return false;
		CCookery		&cookery = *m_Cookery;
		IFileSystem		*fileSystem = cookery.FileSystem();
		const bool		force = (bakeFlags & BakeFlag_Force) != 0;

		// The three outputs relative to each target's directory, and their extensions.
		const CString	base((cookery.Flags() & BakeFlag_FlatOutput) != 0 ? CStringView(".", 1) : CFilePath::DirectoryView(sourcePath.View()));
		CString	relative[OutputCount];
		_RelativeOutputs(sourcePath, asset.m_RelativeOutput, relative);
		CString	extensions[OutputCount], cached[OutputCount];
		// Cached outputs are used only for the default configuration, so the cache is searched
		// only if at least one target has it.
		bool	anyDefault = false;
		for (u32 t = 0; t < targets.Count(); ++t)
			anyDefault |= asset.IsDefault(asset.m_Chosen[t]);
		for (u32 i = 0; i < OutputCount; ++i)
		{
			// Taken from the final relative paths, so a remapped name brings its own extension. A
			// cached entry that is not looked up stays empty, which later reads as "not in the
			// cache".
			extensions[i] = CString(CFilePath::ExtensionView(relative[i].View()));
			if (!force && anyDefault)
				cached[i] = BakeRoad::FindCachedOutput(cookery, folders.m_CacheDir, relative[i], extensions[i].Str());
		}

		bool	result = true;
		u32		skipped = 0;
		for (u32 t = 0; t < targets.Count(); ++t)
		{
			const SBakeTarget			&target = targets[t];
			const char					*name = target.m_Name.Str();
			const COvenBakeConfig_Mesh	&config = *static_cast<const COvenBakeConfig_Mesh*>(asset.m_Chosen[t]);
			CString		paths[OutputCount];
			bool		inside = true;
			for (u32 i = 0; i < OutputCount && inside; ++i)
			{
				// The loop ends at the first path outside the target's directory, so one error is
				// reported per target. On success paths[i] holds the resolved path that the steps
				// below use.
				const CString	joined = Joined(target.m_OutputDir, relative[i]);
				if (!BakeRoad::OutputPathInside(target.m_OutputDir, joined, paths[i]))
				{
					messages.Error("[Mesh][%8s] output path \"%s\" lies outside the output directory \"%s\"", name, joined.Str(), target.m_OutputDir.Str());
					inside = false;
				}
			}
			// Checked in addition to the files because this directory is what gets created. The
			// file names may be remapped, so their passing the test says nothing about it.
			const CString	directory = Joined(target.m_OutputDir, base);
			if (inside && !DirectoryInside(target.m_OutputDir, directory))
			{
				messages.Error("[Mesh][%8s] output path \"%s\" lies outside the output directory \"%s\"", name, directory.Str(), target.m_OutputDir.Str());
				inside = false;
			}
			// A target with a path outside its directory is left before anything is deleted, run
			// or written for it.
			if (!inside)
			{
				result = false;
				continue;
			}
			const SOutputs	outputs{ paths[Output_Geometry], paths[Output_Animation], paths[Output_Skeleton] };
			// An up-to-date target runs no command lines either, since the PreBake and PostBake
			// steps come after this point.
			if (!force && _IsUpToDate(asset, config, outputs, messages))
			{
				++skipped;
				continue;
			}
			// Removes all three outputs, not only the wanted ones. A file the configuration no
			// longer asks for does not linger, and a failed bake leaves no old output that could
			// later pass as up to date.
			for (const CString &path : paths)
				fileSystem->FileDelete(path, true);

			const CString	&geometryTarget = config.m_ImportGeometry ? paths[Output_Geometry] : CString::s_Empty;
			// This one index selects the path, the extension and the cached file together, so they
			// always belong to the same output. OutputCount selects empty values for all three.
			const u32		animation = AnimationOutput(config);
			const CString	&animationTarget = animation < OutputCount ? paths[animation] : CString::s_Empty;
			const char		*animationExtension = animation < OutputCount ? extensions[animation].Str() : "";
			const CString	&cachedAnimation = animation < OutputCount ? cached[animation] : CString::s_Empty;
			// A line runs for the geometry output, and again for the animation
			// output when that fails; without geometry it never runs.
			CString		refusal;
			const auto	runLine = [&](const SCommandLine &line) -> bool
			{
				// Cleared for each line, so that a refusal of the PreBake line is not reported
				// again for PostBake.
				refusal = CString();
				if (line.Empty() || geometryTarget.Empty())
					return true;
				if (BakeCommands::RunBakeCommand(config, cookery, line, asset.m_SourcePhysicalPath, geometryTarget, extensions[Output_Geometry].Str(), 0, &refusal))
					return true;
				// Refused, it would be refused again.
				return refusal.Empty() && !animationTarget.Empty() &&
					   BakeCommands::RunBakeCommand(config, cookery, line, asset.m_SourcePhysicalPath, animationTarget, animationExtension, 0, &refusal);
			};
			// Reports its own failure, so callers only have to record it. It creates only what is
			// missing and can be called twice for one target.
			const auto	makeDirectory = [&]() -> bool
			{
				if (fileSystem->CreateDirectoryChainIFN(directory, true))
					return true;
				messages.Error("[Mesh][%8s] failed creating output directory \"%s\"", name, directory.Str());
				return false;
			};

			// A failed PreBake line keeps the mesh from being produced, as produce below starts
			// from result. The PostBake line still runs.
			if (!runLine(*asset.m_Lines[t].m_PreBake))
			{
				BakeCommands::ReportLineFailure(messages, CString::Format("[Mesh][%8s]", name), "PreBake", refusal);
				result = false;
			}
			// When command lines replace the default bake, this is the only place where the
			// directory gets made for them.
			if (config.m_AlwaysMkdirTarget && !makeDirectory())
				result = false;
			if (!config.m_OverrideDefaultBakeWithCmdline)
			{
				bool	produce = result;
				// Cached files apply only to a target that uses the default configuration and
				// wants at least one output. The directory has to exist before they are copied
				// into it.
				if (asset.IsDefault(&config) && (!geometryTarget.Empty() || !animationTarget.Empty()))
				{
					if (!makeDirectory())
					{
						result = false;
						produce = false;
					}
					else
					{
						// Each wanted output must be copied for the cache to suffice. If the
						// geometry is cached but the animation is not, the whole target is
						// produced and the copied geometry is written again.
						bool	copyFailed = false;
						if (!geometryTarget.Empty())
							copyFailed |= cached[Output_Geometry].Empty() || !fileSystem->FileCopy(cached[Output_Geometry], geometryTarget, true);
						if (!animationTarget.Empty())
							copyFailed |= cachedAnimation.Empty() || !fileSystem->FileCopy(cachedAnimation, animationTarget, true);
						produce = result && copyFailed;
					}
				}
				// Whenever produce is true, result is true too, so this assignment cannot hide an
				// earlier failure.
				if (produce)
					result = Produce(config, name, sourcePath, target.m_OutputDir, geometryTarget, outputs, messages);
			}
			// Runs whether the outputs were copied, produced or left to the command lines, and
			// also after a failure.
			if (!runLine(*asset.m_Lines[t].m_PostBake))
			{
				BakeCommands::ReportLineFailure(messages, CString::Format("[Mesh][%8s]", name), "PostBake", refusal);
				result = false;
			}
		}
		// Counts only targets found up to date; one rejected for its paths is reported as an error
		// instead. With every target skipped, the bake still returns true.
		if (skipped != 0)
			messages.Message("[Mesh] Skipped bake for %d/%d configurations: Output already up to date", s32(skipped), s32(targets.Count()));
		return result;
	}
}
