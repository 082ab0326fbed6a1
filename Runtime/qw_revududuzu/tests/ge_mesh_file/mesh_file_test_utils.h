// Shared by the mesh file and resource tests: the modules the code logs and
// registers names with, grid meshes with several streams, and the write and
// read of a resource through memory.
#pragma once

#include "frame_test_utils.h"
#include "ge_mesh_file.h"
#include "ge_mesh_resource.h"
#include "ge_revududuzu.h"
#include "ge_vertex_semantics.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace MeshFileTest
{
	using namespace Flarewisp;

	// The bit 0x80 marks the 16-byte slot: 0x11E | 0x80 = 0x19E. The element still holds three
	// floats, followed by four bytes of padding.
	constexpr u32	kPosSlot = 0x19E;	// Position F32x3 in 16-byte slots
	constexpr u32	kPos = 0x11E;		// Position F32x3
	constexpr u32	kNrmSlot = 0x29E;	// Normal F32x3 in 16-byte slots
	constexpr u32	kTan = 0x31F;		// Tangent F32x4
	constexpr u32	kCol = 0x403;		// Color U8x4
	constexpr u32	kUv = 0x51D;		// Texcoord F32x2

	// The semantic number comes from the name of UV set 1 and is shifted above the low byte. 0x1D
	// is the same two-float format as in kUv.
	inline u32	UvSet1Code() { return (VertexSemantics::UvStreamName(1) << 8) | 0x1D; }

	// Starts the modules whose log classes and registry the mesh code uses,
	// and puts the frames back around each test.
	class CModulesTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// A test can set a user frame, which is shared state and outlives it. The reset here
			// and the one in TearDown keep tests independent of their order.
			GeTest::ResetFrames();
			const CQWRevududuzuBase::Config	config;
			ASSERT_TRUE(Revududuzu::MeshModule().Startup(config));
			ASSERT_TRUE(Revududuzu::MeshDeformersModule().Startup(config));
			ASSERT_TRUE(Revududuzu::MeshResourceModule().Startup(config));
			ASSERT_TRUE(Revududuzu::MeshKdTreeModule().Startup(config));
		}
		void	TearDown() override
		{
			// Shuts the modules down in the reverse of their start order.
			Revududuzu::MeshKdTreeModule().Shutdown();
			Revududuzu::MeshResourceModule().Shutdown();
			Revududuzu::MeshDeformersModule().Shutdown();
			Revududuzu::MeshModule().Shutdown();
			GeTest::ResetFrames();
		}
	};

	// n x n vertices over [0, n-1] x [0, 2] x [0, n-1], list triangles.
	inline PMeshNew	MakeGrid(u32 n, std::vector<u32> codes, bool interleaved)
	{
		// n must be at least 2: a single vertex gives no triangle, and the texture coordinates
		// divide by n - 1.
		SMeshStreams	s(4, CMeshIStream::TriangleList, TMemoryView<const u32>(codes.data(), u32(codes.size())), interleaved);
		EXPECT_TRUE(s.m_VStream.Resize(n * n));
		CMeshVStream	&v = s.m_VStream;
		for (u32 k = 0; k < v.m_Descriptor.Count(); ++k)
		{
			u32	stride = 0, count = 0;
			u8	*p = v.StreamData(k, stride, count);
			const u32	code = v.m_Descriptor.Code(k);
			for (u32 i = 0; i < count; ++i)
			{
				// Vertices run row by row along x: with n = 3, vertex 5 is at x = 2, z = 1.
				const float	x = float(i % n), z = float(i / n);
				u8			*e = p + u64(i) * stride;
				const u32	semantic = VertexStreamCode::Semantic(code);
				if (semantic == VertexSemantic_Position)
				{
					// The height steps through 0, 0.5, 1, 1.5 and 2 in a mixed order, so the
					// surface is not flat. Vertex 0 has (0 * 7) % 5 = 0 and height 0, vertex 2 has
					// 14 % 5 = 4 and height 2, so even the smallest grid spans the full range.
					const float	f[3] = { x, 2.0f * float((i * 7) % 5) / 4.0f, z };
					// Copies 12 bytes also for 16-byte slots; the padding of the slot is not
					// written.
					memcpy(e, f, 12);
				}
				else if (semantic == VertexSemantic_Normal)
				{
					// Already of unit length, as 0.36 + 0.64 = 1.
					const float	f[3] = { 0.6f, 0.8f, 0.0f };
					memcpy(e, f, 12);
				}
				else if (semantic == VertexSemantic_Tangent)
				{
					const float	f[4] = { 0.0f, 0.0f, 1.0f, -1.0f };
					memcpy(e, f, 16);
				}
				else if (semantic == VertexSemantic_Color)
				{
					// The casts wrap for larger grids: vertex 200 gets 200 and 400 - 256 = 144.
					const u8	c[4] = { u8(i), u8(2 * i), 7, 255 };
					memcpy(e, c, 4);
				}
				else
				{
					// Any semantic not handled above ends here and must store two floats. The
					// second coordinate is halved outside the first UV set, so that mixed-up sets
					// show as a difference.
					const float	f[2] = { x / float(n - 1), z / float(n - 1) * (semantic == VertexSemantic_Texcoord ? 1.0f : 0.5f) };
					memcpy(e, f, 8);
				}
			}
		}
		std::vector<u32>	idx;
		for (u32 z = 0; z + 1 < n; ++z)
			for (u32 x = 0; x + 1 < n; ++x)
			{
				// The corners of one cell: with n = 3, x = 1 and z = 1 they are 4, 5, 7 and 8,
				// giving the triangles 4 7 5 and 5 7 8. The whole grid has 6 * (n - 1) * (n - 1)
				// indices, 24 for n = 3.
				const u32	a = z * n + x, b = a + 1, c = a + n, d = c + 1;
				idx.insert(idx.end(), { a, c, b, b, c, d });
			}
		s.m_IStream.AppendIndices(idx.data(), u32(idx.size()), 0, CMeshIStream::TriangleList);
		return Mem::New<CMeshNew>(s);
	}

	inline std::vector<u8>	Write(const CResourceMesh &resource, const SMeshStreamFormats &formats = SMeshStreamFormats(), ECoordinateFrame frame = Right_Handed_Y_Up)
	{
		CDynamicMemoryStream	out;
		EXPECT_TRUE(CResourceMeshFileSerializer_V01::WriteFile(out, resource, formats, frame));
		// Tell() is the number of bytes written, so the result ends exactly where the file does.
		return std::vector<u8>(out.Data(), out.Data() + out.Tell());
	}

	// Returns null for a refused file, with the reasons in messages.
	inline PResourceMesh	Read(const std::vector<u8> &bytes, CMessageStream &messages)
	{
		CConstMemoryStream	in(bytes.data(), u32(bytes.size()));
		return CResourceMesh::NewFromStream(in, messages);
	}

	// For tests that need only the result or look at the log: the message stream is dropped on
	// return.
	inline PResourceMesh	Read(const std::vector<u8> &bytes)
	{
		CMessageStream	messages;
		return Read(bytes, messages);
	}

	inline bool	HasMessage(const CMessageStream &messages, const std::string &text)
	{
		// The whole text must match; a message that merely contains it does not count.
		for (u32 i = 0; i < messages.Count(); ++i)
			if (std::string(messages[i].m_Text.Str()) == text)
				return true;
		return false;
	}

	// Compares texts only, without regard to level or log class.
	inline bool	Logged(const QwTest::CScopedCapture &capture, const std::string &text)
	{
		for (const std::string &t : capture->Texts())
			if (t == text)
				return true;
		return false;
	}

	// The elements of a stream as raw bytes, element after element.
	inline std::vector<u8>	StreamBytes(const CMeshVStream &v, u32 semantic)
	{
		// A missing stream gives an empty result, just as a stream without vertices does.
		const u32	k = v.m_Descriptor.FindStream(semantic);
		if (k == g_InvalidVertexStreamIndex)
			return {};
		u32	stride = 0, count = 0;
		const u8	*p = v.StreamData(k, stride, count);
		// The size covers the full slot for slotted formats, padding included, while the stride
		// may also span other streams. Copying by size makes interleaved and separate layouts
		// comparable.
		const u32	size = SVertexDeclaration::ElementSize(v.m_Descriptor.Code(k));
		std::vector<u8>	out;
		for (u32 i = 0; i < count; ++i)
			out.insert(out.end(), p + u64(i) * stride, p + u64(i) * stride + size);
		return out;
	}

	// Index() hides the stored width, so lists with 8-bit and 16-bit storage can be compared
	// directly.
	inline std::vector<u32>	Indices(const CMeshIStream &s)
	{
		std::vector<u32>	out;
		for (u32 i = 0; i < s.Count(); ++i)
			out.push_back(s.Index(i));
		return out;
	}
}
