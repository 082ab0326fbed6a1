// The mesh codec over Godot's scene importers. Compiled into the editor
// deliverables only.
#if !QW_EXPORT_TEMPLATE
#include "internal/editor/qw_mesh_codec.h"

#include "core/qw_mesh_import.h"
#include "core/qw_runtime_string.h"
#include "core/qw_threads.h"
#include "core/samplers/qw_godot_shape_mesh.h"

#include "ge_coordinate_frame.h"
#include "ge_vertex_semantics.h"
#include "hbo_context.h"
#include "kr_file.h"
#include "kr_path.h"
#include "kr_string_utils.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		const CStringView	kExtensions[] = { CStringView("fbx", 3), CStringView("gltf", 4), CStringView("glb", 3) };

		// Equal lengths turn the prefix test into a whole match: "gl" is a prefix of "glb" but is
		// refused for its length.
		bool	_SameNoCase(CStringView a, CStringView b)
		{
			return a.Length() == b.Length() && Strings::StartsWithNoCase(a.Data(), b.Data(), a.Length(), b.Length());
		}

		// One message, in the bake's messages and, through the codec's stream,
		// in its log.
		void	_Report(s32 level, CMeshCodecMessageStream *codecMessages, CMessageStream &messages, const CString &text)
		{
			const CString	line = CString("Godot mesh loader: ") + text;
			messages.PushMessage(level, line);
			if (codecMessages != nullptr)
				codecMessages->Report(level, line);
		}

		// The project path ("res://...") of a path of the bake's packs, or empty.
		CString	_ProjectPath(const SMeshImportConfig &config)
		{
			// The file system of the bake's context comes first, the default one serves when the
			// config has no context. With neither, the path stays empty and Import reports the
			// file as outside the project.
			IFileSystem		*fileSystem = config.m_Context != nullptr ? config.m_Context->FileSystem() : File::DefaultFileSystem();
			const CString	physical = fileSystem != nullptr ? fileSystem->PhysicalPath(config.m_SourcePath, Open_Read, nullptr) : CString();
			return Strings::StartsWithNoCase(physical.Str(), "res://") ? physical : CString();
		}

		// Multiplies each position in place. The stream is viewed as bytes with a stride, so each
		// vertex is copied out to three floats and back. Bounds, surface and volume derive from
		// the positions and are stale until the two calls at the end.
		void	_Scale(CMeshNew &mesh, float scale)
		{
			const TStridedMemoryView<u8>	positions = mesh.Streams().BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
			for (u32 v = 0; v < positions.Count(); ++v)
			{
				float	p[3];
				memcpy(p, &positions[v], sizeof(p));
				for (float &c : p)
					c *= scale;
				memcpy(&positions[v], p, sizeof(p));
			}
			mesh.RebuildBounds();
			mesh.RecomputeSurfaceAndVolume();
		}
	}

	QWMeshCodec::QWMeshCodec()
	:	CMeshCodecModule("Plugins/mesh_codec_godot", "Mesh files through Godot's scene importers (FBX, glTF)", 1, 0)
	{
	}

	TMemoryView<const CStringView>	QWMeshCodec::Extensions()
	{
		return TMemoryView<const CStringView>(kExtensions);
	}

	bool	QWMeshCodec::AcceptsExtension(CStringView extension)
	{
		for (const CStringView &known : kExtensions)
			if (_SameNoCase(extension, known))
				return true;
		return false;
	}

	PMeshImportOut	QWMeshCodec::Import(const SMeshImportConfig &config, CMeshCodecMessageStream *codecMessages, CMessageStream &messages)
	{
		// Reports the text and gives back an empty result, so that a failing step can report and
		// leave in one return statement.
		const auto	error = [&](const CString &text) { _Report(CMessageStream::Level_Error, codecMessages, messages, text); return PMeshImportOut(); };
		const auto	warn = [&](const CString &text) { _Report(CMessageStream::Level_Warning, codecMessages, messages, text); };
		const char	*source = config.m_SourcePath.Str();
		// Geometry turned off is no failure: this leaves before the other checks, with no message.
		if (!config.m_ImportGeometry)
			return nullptr;
		if (!QWMainThread::is_current())
			return error(CString::Format("\"%s\" is not imported: Godot's scene importers run on its main thread only", source));
		// isfinite turns away NaN and infinity, the comparison 0 and negative factors, which would
		// flatten or mirror the mesh.
		if (!(std::isfinite(config.m_Scale) && config.m_Scale > 0.0f))
			return error(CString::Format("\"%s\": the import's Scale %g is not a factor above 0", source, double(config.m_Scale)));
		const CString	path = _ProjectPath(config);
		if (path.Empty())
			return error(CString::Format("\"%s\" is no file of the project", source));
		if (config.m_ImportAnimation || config.m_ImportSkeleton)
			warn(CString::Format("\"%s\": animations and skeletons are not imported, only the geometry", path.Str()));
		if (config.m_ImportLevelOfDetail != 0)
			warn(CString::Format("\"%s\": levels of detail are not imported: every mesh goes into the first", path.Str()));

		// Import does not check the extension itself: whatever is not "fbx", in any case, goes to
		// the glTF importer.
		const QWMeshImport::Importer	importer = _SameNoCase(CFilePath::ExtensionView(path.View()), CStringView("fbx", 3)) ? QWMeshImport::Importer::FBX : QWMeshImport::Importer::GLTF;
		SQWImportedMeshes	imported;
		godot::Error		status = godot::OK;
		if (!QWMeshImport::import_file(ToGodotString(path), imported, importer, &status))
		{
			// A failed import with the status still OK means that Godot reported no error, which
			// is told apart below as a file without meshes.
			if (status != godot::OK)
				return error(CString::Format("could not import \"%s\" (Godot error %d)", path.Str(), s32(status)));
			return error(CString::Format("\"%s\" holds no mesh", path.Str()));
		}

		const PResourceMesh	resource = Mem::New<CResourceMesh>();
		if (resource == nullptr)
			return error(CString::Format("\"%s\": out of memory", path.Str()));
		for (u32 k = 0; k < imported.meshes.size(); ++k)
		{
			GodotShapeMesh::SRefusal	refusal;
			const PMeshNew	mesh = GodotShapeMesh::BuildTriangles(imported.meshes[k], refusal);
			if (mesh == nullptr && refusal.m_NoTriangles)
			{
				// The batch keeps the file's number in its name only: with meshes 0, 1 and 2, and
				// 1 without triangles, mesh 2 becomes batch 1 but is still named "Mesh 2".
				warn(CString::Format("\"%s\": mesh %u has no triangles and is left out (the meshes after it move up one)", path.Str(), k));
				continue;
			}
			// Unlike a mesh without triangles, one refused mesh fails the whole file: the batches
			// added so far are dropped with the resource.
			if (mesh == nullptr)
				return error(CString::Format("\"%s\": mesh %u is refused: %s", path.Str(), k, refusal.m_Reason != nullptr ? refusal.m_Reason : "out of memory"));
			if (config.m_Scale != 1.0f)
				_Scale(*mesh, config.m_Scale);
			if (resource->AddMeshBatch(CString::Format("Mesh %u", k), mesh, 0) == kInvalidIndex)
				return error(CString::Format("\"%s\": out of memory", path.Str()));
		}
		// Reached with no batch when every mesh of the file was left out above, each with its own
		// warning.
		if (resource->Empty())
			return error(CString::Format("\"%s\" holds no triangle mesh", path.Str()));

		const ECoordinateFrame	frame = ECoordinateFrame(config.m_CoordinateFrame);
		// Converted once, after the loop, so that every batch is covered. The same frame is then
		// handed to the result, and the two must agree.
		resource->ConvertToCoordinateSystem(frame);
		const PMeshImportOut	out = Mem::New<CMeshImportOut>(resource, PBaseObjectFile(), PBaseObjectFile(), config.m_StreamFormats, frame, nullptr);
		return out != nullptr ? out : error(CString::Format("\"%s\": out of memory", path.Str()));
	}
}
#endif
