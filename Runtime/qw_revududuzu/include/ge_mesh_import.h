// Mesh import: the configuration a source mesh is imported with, the output a
// codec returns (a mesh resource, an animation and a skeleton object file),
// its write as ".ruvo", ".qwan" and ".qwsa", and the dispatch to the mesh
// codecs registered with the plug-in handler "ge_mesh".
//
// No codec ships with the runtime. A codec module derives from
// CMeshCodecModule (registered with "ge_mesh") and from IMeshCodec, and
// returns that part from CodecPart(); the dispatch needs no run-time type
// information. Started modules are asked in registration order and the
// first whose codec accepts the source's extension handles the request.
//
// Writing deletes stale outputs first, and deletes only what lies inside the
// output root: a regular file (links are not followed) with the expected
// extension whose purified path stays inside the root. A base name holding a
// separator or ".." is refused. A refusal is one error and nothing is
// deleted or written.
#pragma once

#include "ge_coordinate_frame.h"
#include "ge_mesh_file.h"
#include "ge_mesh_resource.h"

#include "hbo_file.h"
#include "kr_plugins.h"

namespace Flarewisp
{
	namespace HBO { class CContext; }

	struct SMeshImportConfig
	{
		CString				m_SourcePath;
		CString				m_TexturePath;
		u32					m_CoordinateFrame = 0;
		CString				m_MaterialUpgrader;
		TArray<CString>		m_TexturesFolderPaths;
		float				m_Scale = 1.0f;
		TArray<CString>		m_ExcludeNodes;
		TArray<CString>		m_CollisionObjects;
		bool				m_ImportGeometry = false;
		SMeshStreamFormats	m_StreamFormats;
		bool				m_UseTriangleStrips = false;
		bool				m_RebuildNormals = false;
		bool				m_FlipNormals = false;
		bool				m_FlipWinding = false;
		float				m_TexcoordMin[2] = {};
		float				m_TexcoordMax[2] = {};
		float				m_ColorMin[4] = {};
		float				m_ColorMax[4] = {};
		bool				m_NormalizeColorRGB = false;
		bool				m_NormalizeColorAlpha = false;
		bool				m_AlwaysImportColors = false;
		u32					m_ImportLevelOfDetail = 0;
		bool				m_ImportAnimation = false;
		bool				m_ImportSkeleton = false;
		bool				m_WriteBinaryAnim = true;
		bool				m_UseAnimFrameBind = false;
		bool				m_OptimizeForCPUSkinning = false;
		u32					m_MaxBonesPerVertex = 8;
		float				m_BoneWeightDiscardTreshold = 0.0f;
		bool				m_RemapToZero = false;
		bool				m_ImportAllAnimStacks = false;
		bool				m_MergeDuplicatedAnimationPaths = true;
		u32					m_AnimationLengthSource = 0;
		u32					m_AnimationIdxToImport = 0xFFFFFFFF;
		bool				m_WriteKdTree = false;
		u32					m_KdTreeCompression = 0;
		bool				m_KdTreeFastBuild = false;
		u32					m_KdTreeMaxNodeVerticesBeforeSplit = 15;
		u32					m_KdTreeMaxDepth = 32;
		float				m_KdTreeMinNodeExtent = 1e-6f;
		float				m_KdTreeNodeTraversalCost = 0.1f;
		float				m_KdTreeTriangleIntersectionCost = 1.0f;
		bool				m_WriteAccelSampling = false;
		bool				m_WriteAccelUV2PC = false;
		u32					m_AccelUV2PCMaxDepth = 10;
		u32					m_AccelUV2PCMaxLeafTriangles = 4;
		float				m_CellToTriMaxReduction = 5.0f;
		float				m_MinChildTriangleReductionFactor = 0.75f;
		float				m_QueryCostNodeTraversal = 11.0f;
		float				m_QueryCostTriangleIntersect = 32.0f;
		float				m_QueryCostAverageTriIterationFraction = 0.3f;
		bool				m_SortLargestTriangleFirst = true;
		HBO::CContext		*m_Context = nullptr;

		// Every field to its default: the current global frame, a scale of 1,
		// stored forms 0, 7, 8, 8, 8, unbounded clamp ranges, binary
		// animations, no animation chosen, level of detail 0.
		void	Init();
	};

	// What a codec reports to its caller beyond the message stream; the
	// baker and the generators pass their own.
	class CMeshCodecMessageStream
	{
	public:
		virtual ~CMeshCodecMessageStream() = default;
		virtual void	Report(s32 level, const CString &text) {}
	};

	class CMeshImportOut : public CRefCountedObject
	{
	public:
		// Data a codec attaches to its output; destroyed with it.
		class CCodecData
		{
		public:
			virtual ~CCodecData() = default;
		};

		CMeshImportOut(const PResourceMesh &mesh, const PBaseObjectFile &skeleton, const PBaseObjectFile &animation,
					   const SMeshStreamFormats &formats, ECoordinateFrame frame, CCodecData *codecData);
		~CMeshImportOut() override;

		// Deletes the three targets, then writes the mesh, the animation and
		// the skeleton that exist, in this order; the first failure stops with
		// its message ("[Mesh][%s] error writing RUVO file to \"%s\"." ...).
		// Targets are deleted only inside `root` (empty: the mesh path's folder).
		bool	Write(IFileSystem *fileSystem, const CString &meshPath, const CString &animationPath, const CString &skeletonPath,
					  CMessageStream &messages, const CString &root = CString());
		// Write to folder/baseName.ruvo, .qwan and .qwsa, inside the folder.
		bool	WriteToFolder(IFileSystem *fileSystem, const CString &folder, const CString &baseName, CMessageStream &messages);
		// Deletes folder/baseName.ruvo, .qwan and .qwsa (regular files inside
		// the folder only, as the file system tells them); false with an
		// error when refused ("not a regular file") or when a delete fails.
		static bool	DeleteFiles(IFileSystem *fileSystem, const CString &folder, const CString &baseName, CMessageStream &messages);

		// Imports through the module's codec handler; null when no started
		// codec accepts the extension (no message of its own).
		static TRefPtr<CMeshImportOut>	Init(const SMeshImportConfig &config, CMeshCodecMessageStream *codecMessages, CMessageStream &messages);
		static TRefPtr<CMeshImportOut>	InitFromConfig(const SMeshImportConfig *config, CMeshCodecMessageStream *codecMessages, CMessageStream &messages);
		static bool	ImportInto(const SMeshImportConfig &config, void *target, const CString &path, bool flag, CMessageStream &messages);
		static bool	ImportIntoWithDefaults(HBO::CContext *context, void *target, const CString &path, bool flag);
		static bool	GatherDependencies(void *context, void *list, const CString &path, bool flag);

		u32					m_StreamFormats[5];
		PResourceMesh		m_Mesh;
		PBaseObjectFile		m_Skeleton;
		PBaseObjectFile		m_Animation;
		u32					m_CoordinateFrame;
		CCodecData			*m_CodecData;
	};
	typedef TRefPtr<CMeshImportOut>	PMeshImportOut;

	// The operations of a mesh codec.
	class IMeshCodec
	{
	public:
		virtual ~IMeshCodec() = default;
		virtual PMeshImportOut	Import(const SMeshImportConfig &config, CMeshCodecMessageStream *codecMessages, CMessageStream &messages) = 0;
		virtual bool	ImportInto(const SMeshImportConfig &config, void *target, const CString &path, bool flag, CMessageStream &messages) { return false; }
		virtual u64		Inspect(const CString &path, u64 a, u64 b, u64 c) { return 0; }
		virtual bool	AcceptsExtension(CStringView extension) = 0;
		virtual bool	GatherDependencies(void *context, void *list, const CString &path, bool flag) { return true; }
	};

	// The base of every module registered with "ge_mesh".
	class CMeshCodecModule : public IPluginModule
	{
	public:
		CMeshCodecModule(const char *name, const char *description, u32 major, u32 minor);
		// The module's codec; null modules are skipped.
		virtual IMeshCodec	*CodecPart() = 0;

	protected:
		~CMeshCodecModule() = default;
	};

	class CMeshCodecHandler : public CPluginHandler
	{
	public:
		CMeshCodecHandler() : CPluginHandler(CString("ge_mesh")) {}
		~CMeshCodecHandler() override = default;

		// The first started module whose codec accepts the extension; null for none.
		IMeshCodec		*FindCodec(CStringView extension) const;
		PMeshImportOut	Import(const SMeshImportConfig &config, CMeshCodecMessageStream *codecMessages, CMessageStream &messages) const;
		bool			ImportInto(const SMeshImportConfig &config, void *target, const CString &path, bool flag, CMessageStream &messages) const;
		u64				Inspect(const CString &path, u64 a, u64 b, u64 c) const;
		bool			GatherDependencies(void *context, void *list, const CString &path, bool flag) const;
		bool			IsExtensionSupported(CStringView extension) const { return FindCodec(extension) != nullptr; }
	};

	namespace Revududuzu
	{
		// The mesh-resource module's codec handler; null while it is stopped.
		CMeshCodecHandler		*MeshCodecHandler();
	}
}
