/*
 * Supplies the mesh bake tests with a small quad mesh, a codec that answers imports from the text
 * of a source file, and readers that copy mesh streams into plain vectors for comparison. The
 * fixture saves and pins the global frame, hands the codec the pack's file system, then registers
 * the codec and a mesh resource handler. Its teardown takes these away in reverse and puts the
 * saved frame back, so the handler is unregistered before it is destroyed.
 */
#include "mesh_test_world.h"

#include "ge_coordinate_frame.h"
#include "ge_vertex_semantics.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace QwBakerTest
{
	PMeshNew	QuadMesh(bool nonFinite)
	{
		const PMeshNew	mesh = Mem::New<CMeshNew>();
		SMeshStreams	&s = mesh->Streams();
		s.m_IStream.SetPrimitive(CMeshIStream::TriangleList);
		s.m_IStream.SetIndexSize(4);
		SVertexDeclaration	declaration;
		declaration.InsertCode(0x11E);
		s.m_VStream.Reformat(declaration, false);
		s.m_VStream.Resize(4);
		s.m_IStream.Resize(6);
		const float	p[12] = { nonFinite ? NAN : 0.0f, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1 };
		// The triangles share the edge between vertices 1 and 2, and both wind so that their
		// right-handed normal is +Y: (0,0,1) x (1,0,0) = (0,1,0).
		const u32	idx[6] = { 0, 2, 1, 1, 2, 3 };
		const TStridedMemoryView<u8>	positions = s.BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
		// The view is strided, so each position is copied on its own: 12 bytes, three floats.
		for (u32 v = 0; v < 4; ++v)
			memcpy(&positions[v], p + 3 * v, 12);
		// This raw copy depends on the index size of 4 set above: six u32 fill 24 bytes. Another
		// size would make the stream read other indices from them.
		memcpy(s.m_IStream.RawData(), idx, sizeof(idx));
		mesh->RebuildBounds();
		return mesh;
	}

	PMeshImportOut	CTestGeometryCodec::Import(const SMeshImportConfig &config, CMeshCodecMessageStream *codecMessages, CMessageStream &messages)
	{
		// Counted before the file is read, so failed imports count too.
		++m_Imports;
		m_LastFrame = config.m_CoordinateFrame;
		u32		size = 0;
		u8		*bytes = m_FileSystem != nullptr ? m_FileSystem->Bufferize(config.m_SourcePath, &size, false) : nullptr;
		// A source that cannot be read gives an empty text, hence an empty first word and no
		// import result.
		const std::string	text = bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
		Mem::_RawFree(bytes);
		// The line needs a newline on both sides, so "talk" as the first line, or as an
		// unterminated last one, reports nothing.
		if (codecMessages != nullptr && text.find("\ntalk\n") != std::string::npos)
		{
			codecMessages->Report(CMessageStream::Level_Info, CString("reading"));
			codecMessages->Report(CMessageStream::Level_Warning, CString("no normals"));
			codecMessages->Report(CMessageStream::Level_Error, CString("odd node"));
		}
		// Without a space or newline the search gives npos and the word is the whole text;
		// "quad\ntalk\n" gives "quad".
		const std::string	word = text.substr(0, text.find_first_of(" \n"));
		const SMeshStreamFormats	&formats = config.m_StreamFormats;
		const ECoordinateFrame		frame = ECoordinateFrame(config.m_CoordinateFrame);
		if (word == "quad" || word == "nan")
		{
			const PResourceMesh	resource = Mem::New<CResourceMesh>();
			resource->AddMeshBatch(CString("stone"), QuadMesh(word == "nan"), 0);
			return Mem::New<CMeshImportOut>(resource, PBaseObjectFile(), PBaseObjectFile(), formats, frame, nullptr);
		}
		if (word == "unreadable")
		{
			messages.Error("test codec: cannot read \"%s\"", config.m_SourcePath.Str());
			return nullptr;
		}
		// Without a context there is no place to create the files, and the import falls through to
		// a null result.
		if (word == "anim" && config.m_Context != nullptr)
		{
			const PBaseObjectFile	animation = config.m_Context->FindOrCreateFile(CString("Generated/walk.qwan"));
			const PBaseObjectFile	skeleton = config.m_ImportSkeleton ? config.m_Context->FindOrCreateFile(CString("Generated/walk.qwsa")) : PBaseObjectFile();
			return Mem::New<CMeshImportOut>(PResourceMesh(), skeleton, animation, formats, frame, nullptr);
		}
		return nullptr;
	}

	// The list must be a TArray<CString>, since it is cast without a check. A file that cannot be
	// read has no lines, adds nothing and still returns true.
	bool	CTestGeometryCodec::GatherDependencies(void *, void *list, const CString &path, bool)
	{
		u32		size = 0;
		u8		*bytes = m_FileSystem != nullptr ? m_FileSystem->Bufferize(path, &size, false) : nullptr;
		std::istringstream	lines(bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string());
		Mem::_RawFree(bytes);
		std::string	line;
		while (std::getline(lines, line))
		{
			// The path is the rest of the line, spaces included: "dep a b.png" adds "a b.png".
			if (line.compare(0, 4, "dep ") == 0)
				static_cast<TArray<CString>*>(list)->PushBack(CString(line.substr(4).c_str()));
		}
		return true;
	}

	void	CMeshTest::SetUp()
	{
		CGeneratorTest::SetUp();
		m_SavedFrame = CCoordinateFrame::GlobalFrame();
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		m_GeometryCodec.m_FileSystem = &m_World.FileSystem();
		ASSERT_NE(Revududuzu::MeshCodecHandler(), nullptr);
		ASSERT_TRUE(Revududuzu::MeshCodecHandler()->RegisterModule(&m_GeometryCodec));
		m_GeometryCodec.StartupModule();
		m_Meshes = std::make_unique<CResourceHandlerMesh>(&m_World.FileSystem());
		ASSERT_TRUE(m_Meshes->Setup());
		ASSERT_TRUE(m_World.Context().ResourceManager()->Mapper().RegisterHandler<CResourceMesh>(m_Meshes.get()));
	}

	void	CMeshTest::TearDown()
	{
		// TearDown also runs after an assertion ended SetUp early, when the handler may not exist
		// yet.
		if (m_Meshes != nullptr)
			m_World.Context().ResourceManager()->Mapper().UnregisterHandler<CResourceMesh>(m_Meshes.get());
		m_Meshes.reset();
		m_GeometryCodec.ShutdownModule();
		Revududuzu::MeshCodecHandler()->UnregisterModule(&m_GeometryCodec);
		CCoordinateFrame::SetGlobalFrame(m_SavedFrame);
		CGeneratorTest::TearDown();
	}

	namespace
	{
		// T must have the size of one element of the format, as sizeof(T) bytes are copied from
		// each; the three wrappers below pair them.
		template<typename T>
		std::vector<T>	Floats(const CMeshNew &mesh, u32 semantic, u32 format)
		{
			const TStridedMemoryView<const u8>	view = mesh.Streams().BuiltinStream(semantic, format);
			std::vector<T>	out(view.Count());
			for (u32 i = 0; i < view.Count(); ++i)
				memcpy(static_cast<void*>(&out[i]), &view[i], sizeof(T));
			return out;
		}
	}

	std::vector<CFloat2>	Floats2(const CMeshNew &mesh, u32 semantic) { return Floats<CFloat2>(mesh, semantic, SVertexDeclaration::Format_F32x2); }
	std::vector<CFloat3>	Floats3(const CMeshNew &mesh, u32 semantic) { return Floats<CFloat3>(mesh, semantic, SVertexDeclaration::Format_F32x3); }
	std::vector<CFloat4>	Floats4(const CMeshNew &mesh, u32 semantic) { return Floats<CFloat4>(mesh, semantic, SVertexDeclaration::Format_F32x4); }

	std::vector<u32>	Indices(const CMeshNew &mesh)
	{
		const CMeshIStream	&is = mesh.Streams().m_IStream;
		std::vector<u32>	out(is.Count());
		for (u32 i = 0; i < is.Count(); ++i)
			out[i] = is.Index(i);
		return out;
	}

	std::vector<u32>	StreamCodes(const CMeshNew &mesh)
	{
		const TMemoryView<const u32>	codes = mesh.Streams().m_VStream.m_Descriptor.View();
		return std::vector<u32>(codes.begin(), codes.end());
	}
}
