// The reference Delaunay triangulation for the tetrahedralizer's figures
// (built only when CGAL is found).
#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <chrono>
#include <vector>

// Returns the fastest of three CGAL Delaunay builds in seconds. The packed floats are first copied
// into CGAL points, so the clock covers construction alone.
double	CgalDelaunaySeconds(const float *xyz, unsigned count, unsigned long &outCells)
{
	typedef CGAL::Exact_predicates_inexact_constructions_kernel	K;
	typedef CGAL::Delaunay_triangulation_3<K>					Triangulation;
	std::vector<K::Point_3>	points;
	points.reserve(count);
	for (unsigned i = 0; i < count; ++i)
		points.emplace_back(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
	double	best = 1e30;
	for (int run = 0; run < 3; ++run)
	{
		const auto	t0 = std::chrono::steady_clock::now();
		Triangulation	t(points.begin(), points.end());
		const double	s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		best = s < best ? s : best;
		// Counted after the clock is read; cells that touch CGAL's infinite vertex, outside the
		// hull, are left out.
		outCells = (unsigned long)t.number_of_finite_cells();
	}
	return best;
}
