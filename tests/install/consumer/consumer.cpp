#include <zox.h>

#include <cstdio>

int main() {
    zox_point p(3, 0, 4);
    zox_logger::logger.log_msg("consumer ran");
    std::printf("consumer: %g\n", p.len());
    return 0;
}
