// Shared by the shape CPU sampler tests: a shape that records what the
// descriptor asks of it and answers with recognisable values, analytic and
// mesh shapes, and a fixture with the mesh module up and meshes served from
// memory.
#pragma once

#include "samplers_test_support.h"
#include "shape_resource_test.h"

#include "ge_revududuzu.h"
#include "ge_shape_box.h"
#include "ge_shape_capsule.h"
#include "ge_shape_cone.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_ellipsoid.h"
#include "ge_shape_mesh.h"
#include "ge_shape_mesh_collection.h"
#include "ge_shape_sphere.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace QwShapeCPUTest
{
	using namespace Flarewisp;
	using namespace QwSamplersTest;
	using namespace QwShapeTest;

	typedef CParticleSamplerDescriptor_Shape	CShapeDesc;
	typedef CParticleSamplerDescriptor_Shape_Default	CShapeDefault;

	// Records every sampling call and ray packet. Sampling writes, into each
	// element of the output, floats of value 100 x element + component + 1
	// (velocities: (1, 1, 1)); it answers false for the kind m_FailKind.
	// Ray packets: rays of even index in the packet hit at half their length
	// with the normal (0, 0, 1); odd rays are left alone.
	class CRecordingShape : public CShapeDescriptor
	{
	public:
		struct SCall
		{
			u32			m_Dimension = 0;
			u32			m_Kind = 0;
			u32			m_Count = 0;
			u32			m_PCoordsCount = 0;
			u32			m_Texcoord = 0;
			u32			m_Color = 0;
			CFloat4x4	m_Matrix;
		};
		struct SPacket
		{
			std::vector<CFloat4>	m_Origins;
			std::vector<CFloat4>	m_Rays;
			std::vector<u32>		m_Mask;
			std::vector<float>		m_DistancesIn;
		};

		CRecordingShape(EShapeType type, u32 kindsMask) : CShapeDescriptor(type, kindsMask) {}

		void	LocalBounds(CAABB &outBounds) const override { outBounds = CAABB(CFloat3(-1.0f), CFloat3(1.0f)); }
		bool	SampleVolume(const CFloat4x4 &m, SSamplerQuery &q) const override { return _Sample(3, m, q); }
		bool	SampleSurface(const CFloat4x4 &m, SSamplerQuery &q) const override { return _Sample(2, m, q); }
		bool	SampleVertex(const CFloat4x4 &m, SSamplerQuery &q) const override { return _Sample(1, m, q); }
		void	Contains(const CFloat4x4 &, const TStridedMemoryView<const CFloat3> &, const TStridedMemoryView<u32> &out) const override
		{
			for (u32 i = 0; i < out.Count(); ++i)
				out[i] = 0xC0DEu;
		}
		void	RayTracePacket(const CFloat4x4 &, const SRayPacket &packet, const SRayTraceResults &results) const override
		{
			SPacket	p;
			p.m_Origins.assign(packet.m_Origins.Data(), packet.m_Origins.Data() + packet.m_Origins.Count());
			p.m_Rays.assign(packet.m_Directions.Data(), packet.m_Directions.Data() + packet.m_Directions.Count());
			if (!packet.m_Mask.Empty())
				p.m_Mask.assign(packet.m_Mask.Data(), packet.m_Mask.Data() + packet.m_Mask.Count());
			p.m_DistancesIn.assign(results.m_Distances, results.m_Distances + results.m_Count);
			m_Packets.push_back(p);
			for (u32 i = 0; i < results.m_Count; i += 2)
			{
				results.m_Distances[i] *= 0.5f;
				if (results.m_Normals != nullptr)
					results.m_Normals[i] = CFloat4(0.0f, 0.0f, 1.0f, 0.0f);
				if (results.m_PCoords != nullptr)
					results.m_PCoords[i] = CUint4(7u, 8u, 9u, 0u);
			}
		}

		mutable std::vector<SCall>		m_Calls;
		mutable std::vector<SPacket>	m_Packets;
		u32		m_FailKind = 0xFFu;

	private:
		bool	_Sample(u32 dimension, const CFloat4x4 &m, SSamplerQuery &q) const
		{
			SCall	c;
			c.m_Dimension = dimension;
			c.m_Kind = q.m_Kind;
			c.m_Count = q.m_Count;
			c.m_PCoordsCount = q.m_SecondaryView.m_Count;
			c.m_Texcoord = q.m_FirstIndex;
			c.m_Color = q.m_SecondIndex;
			c.m_Matrix = m;
			m_Calls.push_back(c);
			if (q.m_Kind == m_FailKind)
				return false;
			const u32	floats = q.m_PrimaryView.m_Stride == 0 ? 4 : std::min(q.m_PrimaryView.m_Stride, 16u) / 4;
			for (u32 i = 0; i < q.m_Count; ++i)
			{
				float	*e = q.m_PrimaryView.At<float>(i);
				for (u32 k = 0; k < floats; ++k)
					e[k] = q.m_Kind == ShapeSample_Velocity ? 1.0f : float(100 * i + k + 1);
			}
			return true;
		}
	};

	inline TRefPtr<CShapeDescriptor_Mesh>	MeshShape(const PMeshNew &mesh) { return Mem::New<CShapeDescriptor_Mesh>(mesh.Get(), CFloat3(1.0f), 1u, 0u, 0u); }

	inline TRefPtr<CShapeDescriptor_MeshCollection>	Collection(std::initializer_list<PMeshNew> meshes)
	{
		TRefPtr<CShapeDescriptor_MeshCollection>	c = Mem::New<CShapeDescriptor_MeshCollection>();
		for (const PMeshNew &m : meshes)
			c->AddShape(MeshShape(m).Get());
		c->Finalize();
		return c;
	}

	inline TRefPtr<CShapeDefault>	Desc(CShapeDescriptor *shape, const CFloat4x4 *transform = nullptr)
	{
		TRefPtr<CShapeDefault>	d = Mem::New<CShapeDefault>(shape);
		d->m_Transforms = transform;
		return d;
	}

	inline bool	Near3(const CFloat3 &a, const CFloat3 &b, float eps = 1e-5f)
	{
		return std::fabs(a.x() - b.x()) <= eps && std::fabs(a.y() - b.y()) <= eps && std::fabs(a.z() - b.z()) <= eps;
	}

	// Lane states for `n` particles, so that draws are repeatable.
	struct SRandom
	{
		explicit SRandom(u32 n, u32 seed = 1) : m_States(n)
		{
			for (u32 i = 0; i < n; ++i)
				m_States[i] = seed * 2654435761u + i * 40503u;
			m_Context = CParticleRandomContext(nullptr, m_States.data(), n);
		}
		std::vector<u32>		m_States;
		CParticleRandomContext	m_Context;
	};

	class ShapeCPU : public SamplersTest
	{
	protected:
		void	SetUp() override
		{
			SamplersTest::SetUp();
			ASSERT_TRUE(Revududuzu::MeshModule().Startup(CQWRevududuzuBase::Config()));
			m_World.reset(new CMeshWorld());
		}
		void	TearDown() override
		{
			m_World.reset();
			Revududuzu::MeshModule().Shutdown();
			CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
			SamplersTest::TearDown();
		}
		// An inline sampler over the mesh at `path` (loaded through the world's
		// manager, or none).
		TRefPtr<CParticleSamplerCPU_Shape>	Inline(const char *path, bool withManager = true)
		{
			const SParticleDeclaration::SSampler	entry(CString(path), SParticleDeclaration::SSampler::SamplerType_Geometry);
			PParticleSamplerCPU	made;
			CParticleSamplerCPU_Shape::Create(made, nullptr, kInvalidIndex, entry, withManager ? &m_World->m_Manager : nullptr);
			return static_cast<CParticleSamplerCPU_Shape*>(made.Get());
		}
		static const CShapeDescriptor_Mesh	*MeshOf(const CParticleSamplerCPU_Shape &s)
		{
			const CShapeDescriptor	*shape = s.Shape();
			return shape != nullptr && shape->ShapeType() == ShapeType_Mesh ? static_cast<const CShapeDescriptor_Mesh*>(shape) : nullptr;
		}

		std::unique_ptr<CMeshWorld>	m_World;
	};
}
