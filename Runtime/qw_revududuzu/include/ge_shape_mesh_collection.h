// The mesh collection shape: several member shapes (sub-meshes, usually mesh
// shapes) acting as one. Sampling splits a request between the members by
// normalised weights (each non-empty member samples its share in one batch),
// then shuffles the results over the output, or brings them back to the
// caller's order when the caller gave parametric coordinates. Bounds are the
// union, sizes the sum, Contains an OR, DistanceField and Project the
// nearest answer, ray packets the nearest hit.
//
// Member i sees the transform L_i x T (its own m_LocalTransform, then the
// caller's). Bits 24-31 of word 0 of a member's parametric coordinates carry
// i: a collection holds at most 256 members, each with 24-bit primitive words.
//
// Set-up (AddShape, the weight mode, Finalize) must not run while the
// collection is in use; everything else is const and thread-safe. Scratch of a
// call lives on its stack up to 256 KiB and is allocated beyond.
#pragma once

#include "ge_shapes.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	class CShapeDescriptor_MeshCollection : public CShapeDescriptor
	{
	public:
		static constexpr u32	kMaxShapes = 256;

		enum EWeightMode : u32
		{
			WeightMode_None = 0,	// every member weighs 1
			WeightMode_Volume = 1,
			WeightMode_Surface = 2,
		};

		CShapeDescriptor_MeshCollection() : CShapeDescriptor(ShapeType_MeshCollection, 0) {}
		~CShapeDescriptor_MeshCollection() override;

		// Grows the member array to exactly n entries when n is above its capacity.
		bool	Reserve(u32 n);
		// False beyond 256 members or without memory. The kinds mask is the AND
		// of the members'; weights are recomputed when they were computed.
		bool	AddShape(CShapeDescriptor *shape);
		void	SetWeightMode(u32 mode);
		void	SetUseShapeWeights(bool use);
		// Member probabilities (weight by mode, times m_Weight when asked),
		// normalised; 1/n each when they sum to 1e-12 or less.
		bool	Finalize();
		// Mesh members only.
		void	SetDefaultStreams(u32 texcoordStream, u32 colorStream);

		u32		VertexCount() const;
		u32		TriangleCount() const;
		u32		TetraCount() const;
		CFloat3	MeshScale() const;

		u32							ShapeCount() const { return m_Shapes.Count(); }
		CShapeDescriptor			*Shape(u32 i) const { return m_Shapes[i].Get(); }
		TMemoryView<const float>	Weights() const { return m_Weights.View(); }
		u32							WeightMode() const { return m_WeightMode; }

		float	Volume() const override;
		float	Surface() const override;
		void	LocalBounds(CAABB &outBounds) const override;
		void	TransformedBounds(CAABB &outBounds) const override;

		bool	SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const override;
		bool	SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const override;
		bool	SampleVertex(const CFloat4x4 &transform, SSamplerQuery &query) const override;

		void	Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const override;
		bool	DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const override;
		bool	Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const override;
		void	RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const override;

		// The drawn order of 0 .. N - 1 (each once) from N random words of the
		// context.
		static bool	FillRandomPermutation(const TMemoryView<u32> &out, const CParticleRandomContext *random);
		// Member i's transform: its local transform followed by `transform`.
		CFloat4x4	MemberTransform(u32 i, const CFloat4x4 &transform) const;

		bool		m_UseShapeWeights = true;

	private:
		bool	_Sample(const CFloat4x4 &transform, SSamplerQuery &query, u32 dimension) const;
		bool	_SampleShares(const CFloat4x4 &transform, SSamplerQuery &query, u32 dimension, u8 *scratch) const;

		u32		m_WeightMode = WeightMode_None;
		TArray<TRefPtr<CShapeDescriptor>>	m_Shapes;
		TArray<float>	m_Weights;
	};
	typedef TRefPtr<CShapeDescriptor_MeshCollection>	PShapeDescriptor_MeshCollection;
}
